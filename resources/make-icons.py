#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
"""Makes the program icons from the heart XPMs: lumora.ico (Windows, 32 and 16 px at
4 bits per pixel with an AND mask) and heart32.png / heart16.png (the desktop icons).

    make-icons.py [OUTDIR]   write the icons into OUTDIR (default: this folder)
    make-icons.py --check    fail if the committed icons differ from what this makes

Standard library only, and no compression library: the output is the same bytes on every
machine, so the committed files can be checked against it.
"""
import re
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCES = ["heart32.xpm", "heart16.xpm"]  # the order of the images in the .ico

# The standard 16-colour palette, so the .ico shows the same on a 16-colour display.
PALETTE16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

TRANSPARENT = None


def read_xpm(path):
    """Returns (width, height, rows), each row a list of (r, g, b) or TRANSPARENT."""
    text = re.sub(r"/\*.*?\*/", "", path.read_text(encoding="ascii"), flags=re.S)
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', text)
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colors = {}
    for line in strings[1:1 + ncolors]:
        key, words = line[:cpp], line[cpp:].split()
        value = words[words.index("c") + 1]
        if value.lower() == "none":
            colors[key] = TRANSPARENT
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            colors[key] = tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))
        else:
            raise SystemExit(f"{path.name}: colour {value!r} is not #RRGGBB or None")
    rows = []
    for line in strings[1 + ncolors:1 + ncolors + height]:
        if len(line) != width * cpp:
            raise SystemExit(f"{path.name}: a row is not {width} pixels wide")
        rows.append([colors[line[i:i + cpp]] for i in range(0, len(line), cpp)])
    if len(rows) != height:
        raise SystemExit(f"{path.name}: {len(rows)} rows, not {height}")
    return width, height, rows


def dib4(width, height, rows):
    """An icon image: BITMAPINFOHEADER, palette, 4-bit colour bitmap and AND mask."""
    xor_stride = (width * 4 + 31) // 32 * 4
    and_stride = (width + 31) // 32 * 4
    xor_bits, and_bits = bytearray(), bytearray()
    for row in reversed(rows):  # bottom-up
        xr, ar = bytearray(xor_stride), bytearray(and_stride)
        for x, px in enumerate(row):
            if px is TRANSPARENT:
                ar[x // 8] |= 0x80 >> (x % 8)  # index 0 (black) under a set mask bit: see-through
                continue
            if px not in PALETTE16:
                raise SystemExit(f"colour {px} is not in the 16-colour palette")
            xr[x // 2] |= PALETTE16.index(px) << (4 if x % 2 == 0 else 0)
        xor_bits += xr
        and_bits += ar
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 4, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE16)
    return header + palette + bytes(xor_bits) + bytes(and_bits)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for width, height, rows in images:
        blob = dib4(width, height, rows)
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def png(width, height, rows):
    """An 8-bit palette PNG, index 0 see-through, its licence in a text chunk; deflate
    with stored blocks only."""
    colours = [(0, 0, 0)] + sorted({px for row in rows for px in row if px is not TRANSPARENT})
    raw = b"".join(b"\0" + bytes(0 if px is TRANSPARENT else colours.index(px) for px in row)
                   for row in rows)
    stored = bytearray(b"\x78\x01")
    for i in range(0, len(raw), 65535):
        block = raw[i:i + 65535]
        final = 1 if i + 65535 >= len(raw) else 0
        stored += struct.pack("<BHH", final, len(block), len(block) ^ 0xFFFF) + block
    stored += struct.pack(">I", zlib.adler32(raw))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in colours))
            + chunk(b"tRNS", b"\0")
            + chunk(b"tEXt", b"Copyright\0SPDX-License-Identifier: MIT\n"
                             b"SPDX-FileCopyrightText: 2026 Orvandel")
            + chunk(b"IDAT", bytes(stored))
            + chunk(b"IEND", b""))


def outputs():
    images = [read_xpm(HERE / name) for name in SOURCES]
    files = {"lumora.ico": ico(images)}
    for name, image in zip(SOURCES, images):
        files[name.replace(".xpm", ".png")] = png(*image)
    return files


def main(argv):
    if argv[1:] == ["--check"]:
        stale = [name for name, data in outputs().items()
                 if not (HERE / name).is_file() or (HERE / name).read_bytes() != data]
        for name in stale:
            print(f"{name} differs from what make-icons.py makes: run it and commit the result")
        return 1 if stale else 0
    outdir = Path(argv[1]) if len(argv) > 1 else HERE
    for name, data in outputs().items():
        (outdir / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
