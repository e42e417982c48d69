#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
#
# Writes the seeds of the whole-loader fuzzer: small valid pictures of every
# format the loader reads, in the variants that take different paths (the
# bitmap and GIF layouts are in seeds/, made by make-seeds.py).
#
#   make-load-seeds.sh [folder]      default: seeds-load beside this script
#
# Needs ImageMagick's convert and cjxl. The files are committed; rerun only to change them.
# shellcheck disable=SC2086  # $plain holds options, split on purpose
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/seeds-load}
im=${CONVERT:-convert}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Without dates and profiles, so that a rerun writes the same bytes.
c() { "$im" "$@"; }
plain="-strip -define png:exclude-chunks=date,time"

# 12 x 9 and a little noise: big enough for the reductions to average something,
# small enough to keep each execution quick.
c -size 12x9 -seed 2026 plasma: $plain "$tmp/rgb.png"
c "$tmp/rgb.png" -alpha set -channel A -fx 'i/w' +channel $plain "$tmp/rgba.png"

# ---- PNG ----
c "$tmp/rgb.png" $plain png24:"$out/png-rgb.png"
c "$tmp/rgba.png" $plain png32:"$out/png-rgba.png"
c "$tmp/rgb.png" -colors 6 $plain png8:"$out/png-palette.png"
c "$tmp/rgb.png" -colorspace gray -depth 1 $plain "$out/png-grey-1bit.png"
c "$tmp/rgba.png" $plain png64:"$out/png-rgba-16bit.png"
c "$tmp/rgb.png" -interlace PNG $plain png24:"$out/png-interlaced.png"
c "$tmp/rgb.png" -transparent "$(c "$tmp/rgb.png" -format '%[pixel:p{0,0}]' info:)" $plain png24:"$out/png-trns.png"
c "$tmp/rgb.png" -colorspace gray -define png:color-type=0 -define png:bit-depth=2 $plain png:"$out/png-grey-2bit.png"
c "$tmp/rgb.png" -colorspace gray -depth 16 -define png:color-type=0 $plain png:"$out/png-grey-16bit.png"
# 16-bit grey with a tRNS key
c "$tmp/rgb.png" -colorspace gray -transparent "$(c "$tmp/rgb.png" -colorspace gray -format '%[pixel:p{0,0}]' info:)" \
    -define png:color-type=0 $plain png:"$out/png-grey-trns.png"
c "$tmp/rgba.png" -colorspace gray -define png:color-type=4 -depth 8 $plain png:"$out/png-grey-alpha.png"
c "$tmp/rgba.png" -colorspace gray -define png:color-type=4 -depth 16 $plain png:"$out/png-grey-alpha-16bit.png"
c "$tmp/rgb.png" $plain png48:"$out/png-rgb-16bit.png"
c "$tmp/rgb.png" -colors 4 -transparent "$(c "$tmp/rgb.png" -colors 4 -format '%[pixel:p{0,0}]' info:)" -interlace PNG \
    -define png:bit-depth=2 $plain png8:"$out/png-palette-2bit-trns-interlaced.png"
c "$tmp/rgba.png" -interlace PNG $plain png64:"$out/png-rgba-16bit-interlaced.png"

# ---- JPEG ----
c "$tmp/rgb.png" -strip -quality 80 "$out/jpeg-baseline-420.jpg"
c "$tmp/rgb.png" -strip -quality 90 -sampling-factor 1x1 "$out/jpeg-baseline-444.jpg"
c "$tmp/rgb.png" -strip -colorspace gray "$out/jpeg-grey.jpg"
c "$tmp/rgb.png" -strip -interlace JPEG "$out/jpeg-progressive.jpg"
c "$tmp/rgb.png" -strip -define jpeg:restart-interval=1 "$out/jpeg-restarts.jpg"
c "$tmp/rgb.png" -strip -colorspace cmyk "$out/jpeg-cmyk.jpg"
c "$tmp/rgb.png" -strip -define jpeg:arithmetic-coding=true "$out/jpeg-arithmetic.jpg"
# EXIF orientations 6 and 8 (quarter turns each way) and 4 (a flip): a minimal APP1 put
# right after the SOI marker.
for turn in 6 4 8; do
    {
        head -c 2 "$out/jpeg-baseline-420.jpg"
        printf '\377\341\000\042Exif\000\000MM\000\052\000\000\000\010\000\001\001\022\000\003\000\000\000\001\000'
        printf '%b' "\\0$(printf %03o "$turn")"
        printf '\000\000\000\000\000\000'
        tail -c +3 "$out/jpeg-baseline-420.jpg"
    } >"$out/jpeg-exif-orientation-$turn.jpg"
done

# Shapes the header step passes over: PNG chunks the picture does not need
# (text, a profile, private ones, before and after the data) and a JPEG with
# many segments before its frame; and a CMYK JPEG without its Adobe segment,
# which is taken as inverted, as writers store CMYK.
python3 - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = open(f"{out}/png-rgb.png", "rb").read()
idat = png.index(b"IDAT") - 4
extra = (chunk(b"tEXt", b"Comment\0hello") + chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"x" * 500))
         + chunk(b"iCCP", b"made up\0\0" + zlib.compress(bytes(600))) + chunk(b"prVt", b"p" * 40))
iend = png.index(b"IEND") - 4
with open(f"{out}/png-chunks-passed-over.png", "wb") as f:
    f.write(png[:idat] + extra + png[idat:iend] + chunk(b"prVt", b"after") + png[iend:])
jpeg = open(f"{out}/jpeg-baseline-420.jpg", "rb").read()
segments = b"".join(b"\xff\xfe" + struct.pack(">H", 2 + 3) + b"com" + b"\xff\xe9\x00\x02" for _ in range(40))
with open(f"{out}/jpeg-many-segments.jpg", "wb") as f:
    f.write(jpeg[:2] + segments + jpeg[2:])
cmyk = open(f"{out}/jpeg-cmyk.jpg", "rb").read()
at = 2
while cmyk[at + 1] != 0xEE:  # the Adobe segment, APP14
    at += 2 + struct.unpack(">H", cmyk[at + 2:at + 4])[0]
with open(f"{out}/jpeg-cmyk-no-adobe.jpg", "wb") as f:
    f.write(cmyk[:at] + cmyk[at + 2 + struct.unpack(">H", cmyk[at + 2:at + 4])[0]:])
PY

# ---- TIFF ----
# 8 bits a sample unless the name says otherwise (ImageMagick would keep 16).
c "$tmp/rgb.png" -strip -depth 8 -compress none "$out/tiff-none.tif"
c "$tmp/rgb.png" -strip -depth 8 -compress lzw "$out/tiff-lzw.tif"
c "$tmp/rgb.png" -strip -depth 8 -compress rle "$out/tiff-packbits.tif"
c "$tmp/rgba.png" -strip -depth 8 -compress zip "$out/tiff-deflate-alpha.tif"
c "$tmp/rgb.png" -strip -depth 8 -compress jpeg "$out/tiff-jpeg.tif"
c "$tmp/rgb.png" -strip -depth 8 -endian MSB -compress none "$out/tiff-big-endian.tif"
c "$tmp/rgb.png" -strip -colors 6 -type palette "$out/tiff-palette.tif"
c "$tmp/rgb.png" -strip -colorspace gray -depth 16 "$out/tiff-grey-16bit.tif"
# Two tiles across, the second half empty: Qt refuses the tile ImageMagick
# writes for a picture smaller than one tile.
c "$tmp/rgb.png" -resize 24x16! -strip -depth 8 -define tiff:tile-geometry=16x16 "$out/tiff-tiled.tif"
c "$tmp/rgb.png" -strip -depth 8 -define tiff:rows-per-strip=2 "$out/tiff-strips.tif"
# One strip too large to decode whole, which the decoder reads a piece at a time.
for kind in lzw zip; do
    c -size 1300x1100 xc:teal -fill orange -draw 'circle 650,550 650,100' -strip -depth 8 -compress $kind \
        -define tiff:predictor=2 -define tiff:rows-per-strip=1100 "$out/tiff-one-strip-$kind.tif"
done
# Layouts that take other paths through the decoder, uncompressed and by hand:
# planes, CMYK, YCbCr (libtiff's own conversion), 1-bit white at 0, 16-bit
# RGBA, an Orientation tag, tiles of planes, a 4-bit palette.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
W, H = 12, 9
def px(x, y):  # a gradient with a pattern over it
    return ((x * 20 + y * 7) % 256, (y * 28 + (x ^ y) * 5) % 256, (255 - x * 15 - y * 9) % 256)
def tiff(name, w, h, tags, chunks, tiled=False):
    # tags: {tag: (type, [values])}; the offsets and byte counts of `chunks` are added here.
    data_at = 8
    blobs, offsets = b"", []
    for c in chunks:
        offsets.append(data_at + len(blobs))
        blobs += c + (b"\0" if len(c) % 2 else b"")
    tags = dict(tags)
    tags[256], tags[257] = (4, [w]), (4, [h])
    tags[324 if tiled else 273] = (4, offsets)
    tags[325 if tiled else 279] = (4, [len(c) for c in chunks])
    ifd_at = data_at + len(blobs)
    size = {3: 2, 4: 4}
    extra_at = ifd_at + 2 + 12 * len(tags) + 4
    entries, extra = b"", b""
    for tag in sorted(tags):
        kind, values = tags[tag]
        raw = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack("<I", extra_at + len(extra))
            extra += raw
        entries += struct.pack("<HHI", tag, kind, len(values)) + field
    with open(out + "/" + name, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + blobs)
        f.write(struct.pack("<H", len(tags)) + entries + b"\0\0\0\0" + extra)
rgb = lambda w, h: b"".join(bytes(px(x, y)) for y in range(h) for x in range(w))
plane = lambda w, h, s: bytes(px(x, y)[s] for y in range(h) for x in range(w))
S, L = 3, 4
common = {259: (S, [1]), 277: (S, [3]), 258: (S, [8, 8, 8])}
tiff("tiff-planes.tif", W, H, {**common, 262: (S, [2]), 284: (S, [2]), 278: (L, [H])}, [plane(W, H, s) for s in range(3)])
cmyk = b"".join(bytes([255 - c for c in px(x, y)] + [(x * y * 3) % 96]) for y in range(H) for x in range(W))
tiff("tiff-cmyk.tif", W, H, {259: (S, [1]), 277: (S, [4]), 258: (S, [8] * 4), 262: (S, [5]), 278: (L, [H])}, [cmyk])
def ycbcr(r, g, b):
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return bytes(max(0, min(255, round(v))) for v in (y, 128 + (b - y) / 1.772, 128 + (r - y) / 1.402))
ycc = b"".join(ycbcr(*px(x, y)) for y in range(H) for x in range(W))
tiff("tiff-ycbcr.tif", W, H, {**common, 262: (S, [6]), 530: (S, [1, 1]), 278: (L, [H])}, [ycc])
mono = b"".join(bytes(sum(((x + y) % 3 == 0) << (7 - x % 8) for x in range(b * 8, min(W, b * 8 + 8))) for b in range((W + 7) // 8)) for y in range(H))
tiff("tiff-grey-1bit-white.tif", W, H, {259: (S, [1]), 262: (S, [0]), 258: (S, [1]), 278: (L, [H])}, [mono])
rgba16 = b"".join(struct.pack("<4H", *[(c * 257) ^ x for c in px(x, y)], 65535 - x * 4000 - y * 1000) for y in range(H) for x in range(W))
tiff("tiff-rgba-16bit.tif", W, H, {259: (S, [1]), 277: (S, [4]), 258: (S, [16] * 4), 262: (S, [2]), 338: (S, [2]), 278: (L, [H])}, [rgba16])
tiff("tiff-orientation-6.tif", W, H, {**common, 262: (S, [2]), 274: (S, [6]), 278: (L, [H])}, [rgb(W, H)])
tile = lambda tx, ty, s: bytes(px(x, y)[s] if x < 40 and y < 32 else 0 for y in range(ty, ty + 32) for x in range(tx, tx + 32))
tiff("tiff-tiled-planes.tif", 40, 32, {**common, 262: (S, [2]), 284: (S, [2]), 322: (S, [32]), 323: (S, [32])},
     [tile(tx, 0, s) for s in range(3) for tx in (0, 32)], tiled=True)
# PackBits, one grey strip of 1100 x 1000 in runs (ImageMagick writes literals).
def packbits_row(x0):
    row = b""
    for v, n in ((40, x0), (200, 1100 - 2 * x0), (40, x0)):
        while n > 0:
            k = min(n, 128)
            row += bytes([257 - k, v]) if k > 1 else bytes([0, v])
            n -= k
    return row
strip = b"".join(packbits_row(abs(500 - y) // 2 + 50) for y in range(1000))
tiff("tiff-one-strip-packbits.tif", 1100, 1000, {259: (S, [32773]), 262: (S, [1]), 258: (S, [8]), 278: (L, [1000])}, [strip])
colours = [px(i, i * 2) for i in range(16)]
cmap = [c[k] * 257 for k in range(3) for c in colours]
indexes = b"".join(bytes(((x * 3 + y) % 16) << 4 | ((x * 3 + 3 + y) % 16) for x in range(0, W, 2)) for y in range(H))
tiff("tiff-palette-4bit.tif", W, H, {259: (S, [1]), 262: (S, [3]), 258: (S, [4]), 320: (S, cmap), 278: (L, [H])}, [indexes])
PY

# ---- WebP ----
c "$tmp/rgb.png" -strip -quality 75 "$out/webp-lossy.webp"
c "$tmp/rgb.png" -strip -define webp:lossless=true "$out/webp-lossless.webp"
c "$tmp/rgba.png" -strip -quality 75 "$out/webp-lossy-alpha.webp"
c "$tmp/rgba.png" -strip -define webp:lossless=true "$out/webp-lossless-alpha.webp"
c -delay 10 "$tmp/rgb.png" "$tmp/rgba.png" -strip -loop 0 "$out/webp-animated.webp"
# Layouts ImageMagick does not write, put together from the chunks above: an
# animation whose first frame lies at an offset on a larger canvas, and an
# extended still with a chunk of no known kind before its bitstream and EXIF after.
python3 - "$out" <<'EOF'
import struct, sys
out = sys.argv[1]
def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)
def riff(body):
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body
def le24(v):
    return struct.pack("<I", v)[:3]
def vp8x(flags, w, h):
    return chunk(b"VP8X", bytes([flags, 0, 0, 0]) + le24(w - 1) + le24(h - 1))
def bitstream(name):
    return open(f"{out}/{name}", "rb").read()[12:]
def anmf(x, y, w, h, frame):
    return chunk(b"ANMF", le24(x // 2) + le24(y // 2) + le24(w - 1) + le24(h - 1) + le24(100) + b"\0" + frame)
with open(f"{out}/webp-animation-offset.webp", "wb") as f:
    f.write(riff(vp8x(0x12, 16, 12) + chunk(b"ANIM", bytes(6))
                 + anmf(2, 2, 12, 9, bitstream("webp-lossless-alpha.webp"))
                 + anmf(4, 0, 12, 9, bitstream("webp-lossy.webp"))))
exif = b"MM\0*\0\0\0\x08\0\0\0\0\0\0"
with open(f"{out}/webp-extended-chunks.webp", "wb") as f:
    f.write(riff(vp8x(0x08, 12, 9) + chunk(b"XYZW", b"abc") + bitstream("webp-lossy.webp") + chunk(b"EXIF", exif)))
EOF

# ---- JPEG XL ----
# cjxl (libjxl-tools): lossy and lossless, with and without transparency, the
# bare code stream and the container, and an animation (its first frame shown).
cj() { cjxl --quiet "$@" >/dev/null 2>&1 || cjxl "$@" >/dev/null; }
cj "$tmp/rgb.png" "$out/jxl-lossy.jxl"
cj "$tmp/rgb.png" -d 0 "$out/jxl-lossless.jxl"
cj "$tmp/rgba.png" "$out/jxl-lossy-alpha.jxl"
cj "$tmp/rgba.png" -d 0 "$out/jxl-lossless-alpha.jxl"
cj "$tmp/rgb.png" --container=1 "$out/jxl-container.jxl"
c -delay 10 "$tmp/rgb.png" "$tmp/rgba.png" -strip -loop 0 "$tmp/anim.gif"
cj "$tmp/anim.gif" -d 0 "$out/jxl-animated.jxl"

# ---- icons ----
c "$tmp/rgb.png" -strip "$out/ico-one.ico"
c "$tmp/rgba.png" -strip \( -clone 0 -resize 16x16! \) \( -clone 0 -resize 8x8! \) -delete 0 "$out/ico-two-sizes.ico"
# A 256-pixel icon is stored as PNG; one flat colour keeps it tiny.
c -size 256x256 xc:'#3080c0' -strip "$out/ico-png-256.ico"
# Bitmap entries of 4 and 8 bits a pixel.
c "$tmp/rgb.png" -colors 16 -type palette -strip ico:"$out/ico-4bit.ico"
c "$tmp/rgb.png" -colors 100 -type palette -strip ico:"$out/ico-8bit.ico"
# An interlaced palette PNG as the entry, behind a directory written by hand.
python3 -c '
import struct, sys
png = open(sys.argv[1], "rb").read()
sys.stdout.buffer.write(struct.pack("<HHHBBBBHHII", 0, 1, 1, 12, 9, 0, 0, 1, 2, len(png), 22) + png)
' "$out/png-palette-2bit-trns-interlaced.png" >"$out/ico-png-interlaced.ico"

# Rows of noise, each row's filter type the next of PNG's five, for the
# unfilter over pixels of 1, 3 and 8 bytes.
for layout in "8 0 1 grey" "8 2 3 rgb" "16 6 8 rgba-16bit"; do
    python3 -c '
import random, struct, sys, zlib
depth, kind, pixel = map(int, sys.argv[1:4])  # the fourth names the file
random.seed(2026)
rows = b"".join(bytes([y % 5]) + bytes(random.randrange(256) for _ in range(12 * pixel)) for y in range(10))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
ihdr = struct.pack(">IIBBBBB", 12, 10, depth, kind, 0, 0, 0)
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
' $layout >"$out/png-every-filter-${layout##* }.png"
done

# ---- bitmaps and GIFs as ImageMagick writes them ----
c "$tmp/rgb.png" -strip -colors 6 -compress rle bmp3:"$out/bmp-rle8.bmp"
# ImageMagick writes no 4-bit run-length bitmap: 4 x 2 pixels by hand, two
# runs and an end of line a row, then the end of the picture.
python3 -c '
import struct, sys
data = bytes([4, 0x01, 0, 0, 4, 0x10, 0, 0, 0, 1])
info = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 4, 2, len(data), 2835, 2835, 2, 0)
palette = bytes([0, 0, 255, 0, 255, 128, 0, 0])
off = 14 + len(info) + len(palette)
sys.stdout.buffer.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + palette + data)
' >"$out/bmp-rle4.bmp"
c "$tmp/rgba.png" -strip bmp:"$out/bmp-v5-alpha.bmp"
c -delay 10 "$tmp/rgb.png" "$tmp/rgba.png" -strip -loop 0 "$out/gif-animated.gif"

# ---- HEIC and AVIF (heif-enc and avifenc: libheif-examples, libavif-bin) ----
c "$tmp/rgb.png" -depth 8 $plain "$tmp/rgb8.png"
c "$tmp/rgba.png" -depth 8 $plain png32:"$tmp/rgba8.png"
c -size 128x64 -seed 2026 plasma: -depth 8 $plain "$tmp/wide8.png"
heif-enc -q 50 -o "$out/heic-8bit.heic" "$tmp/rgb8.png" >/dev/null
heif-enc -q 50 -o "$out/heic-alpha.heic" "$tmp/rgba8.png" >/dev/null
heif-enc -q 50 -b 10 -o "$out/heic-10bit.heic" "$tmp/rgb.png" >/dev/null
# heic-grid-alpha.heic (2 x 2 tiles of 64 x 64 with alpha, cut to 120 x 100) and
# heic-turned.heic (irot 1, then imir 0) were put together from heif-enc's
# pictures with tests/support/heifwriter.h (gridHeif, rewrittenHeic): kept as they are.
avifenc -s 10 -d 8 -y 420 "$tmp/rgb8.png" "$out/avif-8bit-420.avif" >/dev/null
avifenc -s 10 -d 10 -y 444 "$tmp/rgba8.png" "$out/avif-10bit-444-alpha.avif" >/dev/null
avifenc -s 10 -d 12 -y 400 "$tmp/rgb8.png" "$out/avif-12bit-grey.avif" >/dev/null
avifenc -s 10 --irot 1 --imir 1 "$tmp/rgb8.png" "$out/avif-turned.avif" >/dev/null
avifenc -s 10 -g 2x1 "$tmp/wide8.png" "$out/avif-grid.avif" >/dev/null

ls "$out"
