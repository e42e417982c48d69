#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
"""Writes the fuzzer's seed pictures: one small file for each layout the
decoders handle, plus a few they refuse. Standard library only, so that the
seeds are the same wherever they are made."""

import os
import random
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
os.makedirs(out, exist_ok=True)
rng = random.Random(2026)


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# ---- bitmaps ----

def bmp(w, h, bpp, rows, palette=(), comp=0, masks=(), header=40, masks_after=False, top_down=False):
    """rows: top row first, each the packed bytes of one row."""
    stride = (w * bpp + 31) // 32 * 4
    stored = rows if top_down else rows[::-1]
    data = b"".join(r.ljust(stride, b"\0") for r in stored)
    info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bpp, comp, len(data), 2835, 2835,
                       len(palette), 0)
    if header > 40:
        info += b"".join(struct.pack("<I", m) for m in masks).ljust(header - 40, b"\0")
    extra = b"".join(struct.pack("<I", m) for m in masks) if masks_after else b""
    pal = b"".join(struct.pack("<BBBB", c & 255, c >> 8 & 255, c >> 16 & 255, 0) for c in palette)
    off = 14 + len(info) + len(extra) + len(pal)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + extra + pal + data


def os2(w, h, bpp, rows, palette=()):
    stride = (w * bpp + 31) // 32 * 4
    data = b"".join(r.ljust(stride, b"\0") for r in rows[::-1])
    pal = b"".join(struct.pack("<BBB", c & 255, c >> 8 & 255, c >> 16 & 255) for c in palette)
    off = 26 + len(pal)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + struct.pack("<IHhHH", 12, w, h, 1, bpp) + pal + data


def pack(bpp, values):
    bits = "".join(format(v, "0%db" % bpp) for v in values)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


W, H = 7, 5
colours = [0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x808040]
idx = [[(x + 2 * y) % len(colours) for x in range(W)] for y in range(H)]
bgr = [b"".join(bytes([(x * 37) & 255, (y * 51) & 255, (x * y * 11) & 255]) for x in range(W)) for y in range(H)]

save("bmp-1bit.bmp", bmp(W, H, 1, [pack(1, [v & 1 for v in r]) for r in idx], [0x102030, 0xf0e0d0]))
save("bmp-4bit-short-palette.bmp", bmp(W, H, 4, [pack(4, r) for r in idx], colours))
save("bmp-8bit.bmp", bmp(W, H, 8, [bytes(r) for r in idx], colours))
save("bmp-8bit-top-down.bmp", bmp(W, H, 8, [bytes(r) for r in idx], colours, top_down=True))
save("bmp-24bit.bmp", bmp(W, H, 24, bgr))
save("bmp-24bit-top-down.bmp", bmp(W, H, 24, bgr, top_down=True))
save("bmp-32bit.bmp", bmp(W, H, 32, [b"".join(p[i:i + 3] + b"\x80" for i in range(0, len(p), 3)) for p in bgr]))
px16 = [b"".join(struct.pack("<H", (x * 9 + y * 5) * 331 & 0x7fff) for x in range(W)) for y in range(H)]
save("bmp-16bit-555.bmp", bmp(W, H, 16, px16))
save("bmp-16bit-565-fields.bmp", bmp(W, H, 16, px16, comp=3, masks=(0xf800, 0x07e0, 0x001f), masks_after=True))
save("bmp-16bit-4444-v5.bmp", bmp(W, H, 16, px16, comp=3, masks=(0x0f00, 0x00f0, 0x000f, 0xf000), header=124))
px32 = [b"".join(struct.pack("<I", rng.getrandbits(32)) for x in range(W)) for y in range(H)]
save("bmp-32bit-argb-v4.bmp", bmp(W, H, 32, px32, comp=3, masks=(0xff0000, 0xff00, 0xff, 0xff000000), header=108))
save("bmp-32bit-alpha-fields.bmp", bmp(W, H, 32, px32, comp=6, masks=(0xff, 0xff00, 0xff0000, 0xff000000),
                                       masks_after=True))
save("bmp-32bit-10bit-fields.bmp", bmp(W, H, 32, px32, comp=3, masks=(0x3ff00000, 0xffc00, 0x3ff), header=56))
save("bmp-os2-8bit.bmp", os2(W, H, 8, [bytes(r) for r in idx], colours + [0] * 251))
save("bmp-os2-24bit.bmp", os2(W, H, 24, bgr))
save("bmp-rle8.bmp", bmp(2, 1, 8, [b"\x02\x01\x00\x01"], colours, comp=1))


# ---- GIF ----

def lzw(indices, min_size, clear_when_full=True, clears=1):
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits, width = bytearray(), 0, 0, min_size + 1

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8

    table, nxt, prefix = {}, eoi + 1, None
    for _ in range(clears):
        put(clear)
    for p in indices:
        if prefix is None:
            prefix = p
            continue
        if (prefix, p) in table:
            prefix = table[prefix, p]
            continue
        put(prefix)
        if nxt < 4096:
            table[prefix, p] = nxt
            nxt += 1
            if nxt > 1 << width and width < 12:
                width += 1
        elif clear_when_full:
            put(clear)
            table, nxt, width = {}, eoi + 1, min_size + 1
        prefix = p
    if prefix is not None:
        put(prefix)
    put(eoi)
    if nbits:
        out.append(bits & 255)
    return bytes(out)


def blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def table(palette, bits):
    return b"".join(struct.pack(">I", c)[1:] for c in palette[:2 << bits]).ljust(3 << (bits + 1), b"\0")


def gif(w, h, rows, palette, bits=7, sig=b"GIF89a", screen=None, at=(0, 0), interlace=False, local=False,
        transparent=None, extensions=b"", min_size=None, clear_when_full=True, clears=1):
    """rows: top row first, each a list of palette indexes."""
    sw, sh = screen or (w, h)
    order = range(h)
    if interlace:
        order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, h, step)]
    pixels = [v for y in order for v in rows[y]]
    head = sig + struct.pack("<HHBBB", sw, sh, 0 if local else 0x80 | bits, 0, 0)
    if not local:
        head += table(palette, bits)
    if transparent is not None:
        head += b"\x21\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\x00"
    flags = (0x40 if interlace else 0) | (0x80 | bits if local else 0)
    frame = b"," + struct.pack("<HHHHB", at[0], at[1], w, h, flags) + (table(palette, bits) if local else b"")
    size = min_size or max(2, bits + 1)
    return head + extensions + frame + bytes([size]) + blocks(lzw(pixels, size, clear_when_full, clears)) + b";"


gidx = [[(x * 3 + y) % 5 for x in range(W)] for y in range(H)]
save("gif-plain.gif", gif(W, H, gidx, colours, bits=2, min_size=8))
save("gif-87a.gif", gif(W, H, gidx, colours, bits=2, sig=b"GIF87a"))
save("gif-2colour.gif", gif(W, H, [[v & 1 for v in r] for r in gidx], colours, bits=0))
tall = [[(x + y) % 5 for x in range(3)] for y in range(11)]
save("gif-interlaced.gif", gif(3, 11, tall, colours, bits=2, interlace=True))
save("gif-transparent.gif", gif(W, H, gidx, colours, bits=2, transparent=1))
save("gif-local-table.gif", gif(W, H, gidx, colours, bits=2, local=True))
save("gif-offset-frame.gif", gif(W, H, gidx, colours, bits=2, screen=(11, 9), at=(3, 2)))
save("gif-frame-past-screen.gif", gif(W, H, gidx, colours, bits=2, screen=(5, 4), at=(2, 1)))
save("gif-extensions.gif", gif(W, H, gidx, colours, bits=2,
                               extensions=b"\x21\xfe\x05hello\x00\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"))
save("gif-1x1.gif", gif(1, 1, [[2]], colours, bits=2))
save("gif-one-colour-runs.gif", gif(40, 40, [[0] * 40] * 40, colours, bits=0))
noise = [[rng.randrange(256) for x in range(80)] for y in range(80)]
grey = [v * 0x010101 for v in range(256)]
save("gif-table-full-clear.gif", gif(80, 80, noise, grey))
save("gif-table-full-no-clear.gif", gif(80, 80, noise, grey, clear_when_full=False))
# A run of clear codes before the pixels, which the decoder reads through (a
# far longer one it cuts off: mutations of this reach that).
save("gif-clear-code-run.gif", gif(W, H, gidx, colours, bits=2, clears=300))
