// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/ico.h"

#include "bytes.h"
#include "imaging/png.h"

#include <cstring>
#include <string>

namespace imaging {

using namespace bytes;

namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int directoryBytes = 6, entryBytes = 16, bitmapHeaderBytes = 40;

struct Entry {
    IcoImage image;
    int width = 0, height = 0;  // 0 for 256
    int bitCount = 0;
};

Entry firstEntry(const ByteSource& src)
{
    std::uint8_t d[directoryBytes + entryBytes];
    readExactly(src, 0, d, directoryBytes);
    if (le16(d) != 0 || le16(d + 2) != 1)
        throw DecodeError{"not an icon file"};
    if (le16(d + 4) == 0)
        throw DecodeError{"an icon file with no images"};
    readExactly(src, directoryBytes, d + directoryBytes, entryBytes);
    const std::uint8_t* e = d + directoryBytes;
    Entry entry{{le32(e + 12), le32(e + 8), false}, e[0], e[1], int(le16(e + 6))};
    if (entry.image.offset >= src.size())
        throw DecodeError{"the icon's image lies past the end of the file"};
    // As Qt's reader: an image the directory says runs on past the end is cut
    // short, whether or not what is there would do.
    if (entry.image.length > src.size() - entry.image.offset)
        throw DecodeError{"the icon's image is cut short"};
    std::uint8_t head[sizeof pngSignature] = {};
    // Told apart as Qt's reader tells them, by the first bytes at the offset.
    entry.image.png = src.read(entry.image.offset, head, sizeof head) == sizeof head
        && std::memcmp(head, pngSignature, sizeof head) == 0;
    return entry;
}

// Bytes a row of `bits`-bit pixels takes, rounded to 4 as bitmaps store rows.
std::uint64_t stride(int width, int bits)
{
    return (std::uint64_t(width) * std::uint64_t(bits) + 31) / 32 * 4;
}

// A bitmap entry as Qt's reader reads it: 40 bytes of header at the offset,
// whatever size that header gives itself, the palette, the rows, and the
// 1-bit mask below all but the 24- and 32-bit ones.
QSize bitmapSize(const ByteSource& src, const Entry& entry)
{
    std::uint8_t h[bitmapHeaderBytes];
    if (src.read(entry.image.offset, h, sizeof h) != sizeof h)
        throw DecodeError{"the icon's bitmap is cut short"};
    const std::int32_t headerWidth = std::int32_t(le32(h + 4)), headerHeight = std::int32_t(le32(h + 8));
    const int bits = le16(h + 14) ? int(le16(h + 14)) : entry.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw DecodeError{"an icon bitmap of " + std::to_string(bits) + " bits a pixel, which is not read"};
    const std::uint32_t colours = bits >= 24 ? 0 : le32(h + 32) ? le32(h + 32) : 1u << bits;
    if (colours > 256)
        throw DecodeError{"an icon bitmap with more than 256 colours in its palette"};
    // The header's height counts the rows of the mask too.
    if (headerWidth <= 0 || headerHeight < 2 || headerWidth > maxIcoBitmapSide || headerHeight / 2 > maxIcoBitmapSide)
        throw DecodeError{"an icon bitmap whose header claims a side of 0 or over 1024 pixels"};
    const int w = entry.width ? entry.width : headerWidth, hgt = entry.height ? entry.height : headerHeight / 2;
    if (w > 256 || hgt > 256)
        throw DecodeError{"an icon bitmap over 256 pixels a side"};
    std::uint64_t needed = bitmapHeaderBytes + std::uint64_t(colours) * 4 + stride(w, bits) * std::uint64_t(hgt);
    if (bits < 24)
        needed += stride(w, 1) * std::uint64_t(hgt);
    if (src.size() - entry.image.offset < needed)
        throw DecodeError{"the icon's bitmap is cut short"};
    return {w, hgt};
}

static_assert(maxIcoBitmapSide == 1024, "the message above names the cap");

}

IcoImage findIcoImage(const ByteSource& src)
{
    return firstEntry(src).image;
}

QSize readIcoSize(const ByteSource& src)
{
    const Entry entry = firstEntry(src);
    if (!entry.image.png)
        return bitmapSize(src, entry);
    const PngInfo png = readPngInfo(SliceSource(src, entry.image.offset, entry.image.length));
    return {png.width, png.height};
}

void decodeIcoPng(const ByteSource& src, const IcoImage& image, BoxScaler& scaler)
{
    decodePng(SliceSource(src, image.offset, image.length), scaler);
}

}
