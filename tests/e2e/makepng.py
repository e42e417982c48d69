#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
"""Writes big PNGs quickly for the end-to-end tests.

  makepng.py FILE WIDTH HEIGHT noise        RGB, random pixels: every row costs the decoder
  makepng.py FILE WIDTH HEIGHT R,G,B        RGB, one colour
  makepng.py FILE WIDTH HEIGHT slow         16-bit RGBA, black, every row Paeth-filtered:
                                            a few MB that take seconds to draw, so that a
                                            test can act while the draw still runs
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def rows(width, height, fill):
    """The filtered rows, a batch at a time."""
    if fill == "noise":
        for _ in range(height):
            yield b"\0" + os.urandom(width * 3)
        return
    if fill == "slow":
        row = b"\4" + bytes(width * 8)
    else:
        row = b"\0" + bytes(int(c) for c in fill.split(",")) * width
    for at in range(0, height, 100):
        yield row * min(100, height - at)


def main():
    path, width, height, fill = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    depth, colour = (16, 6) if fill == "slow" else (8, 2)
    packer = zlib.compressobj(1)
    body = bytearray()
    for batch in rows(width, height, fill):
        body += packer.compress(batch)
    body += packer.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)))
        # In pieces of 64 KB, as encoders write them.
        for at in range(0, len(body), 1 << 16):
            out.write(chunk(b"IDAT", bytes(body[at:at + (1 << 16)])))
        out.write(chunk(b"IEND", b""))


main()
