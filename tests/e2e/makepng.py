#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
"""Writes big RGB PNGs quickly for the end-to-end tests.

  makepng.py FILE WIDTH HEIGHT noise        random pixels: every row costs the decoder
  makepng.py FILE WIDTH HEIGHT R,G,B        one colour
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    path, width, height, fill = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    packer = zlib.compressobj(1)
    body = bytearray()
    if fill != "noise":
        row = b"\0" + bytes(int(c) for c in fill.split(",")) * width
    for _ in range(height):
        body += packer.compress(b"\0" + os.urandom(width * 3) if fill == "noise" else row)
    body += packer.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        # In pieces of 64 KB, as encoders write them.
        for at in range(0, len(body), 1 << 16):
            out.write(chunk(b"IDAT", bytes(body[at:at + (1 << 16)])))
        out.write(chunk(b"IEND", b""))


main()
