// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/ico.h"

#include "formats.h"

#include "bytes.h"
#include "imaging/png.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace imaging {

using namespace bytes;

namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int directoryBytes = 6, entryBytes = 16, bitmapHeaderBytes = 40;

// A directory entry as it stands, before its image is checked.
struct Entry {
    IcoImage image;
    int width = 0, height = 0;  // 0 for 256
    int bitCount = 0;
};

std::vector<Entry> directory(const ByteSource& src)
{
    std::uint8_t d[directoryBytes];
    readExactly(src, 0, d, directoryBytes);
    if (le16(d) != 0 || le16(d + 2) != 1)
        throw DecodeError{"not an icon file"};
    const int count = std::min(int(le16(d + 4)), maxIcoImages);
    if (count == 0)
        throw DecodeError{"an icon file with no images"};
    std::vector<std::uint8_t> table(size_t(count) * entryBytes);
    readExactly(src, directoryBytes, table.data(), table.size());
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = table.data() + size_t(i) * entryBytes;
        entries.push_back({{le32(e + 12), le32(e + 8), false}, e[0], e[1], int(le16(e + 6))});
    }
    return entries;
}

// Bytes a row of `bits`-bit pixels takes, rounded to 4 as bitmaps store rows.
std::uint64_t stride(int width, int bits) { return (std::uint64_t(width) * std::uint64_t(bits) + 31) / 32 * 4; }

// Where a bitmap entry's parts lie: 40 bytes of header at the offset,
// whatever size that header gives itself, the palette, the rows bottom up,
// and below them the 1-bit AND mask, bottom up too.
struct Bitmap {
    int width = 0, height = 0, bits = 0;
    std::uint32_t colours = 0;
    std::uint64_t palette = 0, rows = 0, mask = 0;  // offsets in the file
    bool hasMask = false;
};

Bitmap bitmapOf(const ByteSource& src, std::uint64_t offset, int dirWidth, int dirHeight, int dirBits)
{
    std::uint8_t h[bitmapHeaderBytes];
    if (src.read(offset, h, sizeof h) != sizeof h)
        throw DecodeError{"the icon's bitmap is cut short"};
    const std::int32_t headerWidth = std::int32_t(le32(h + 4)), headerHeight = std::int32_t(le32(h + 8));
    Bitmap b;
    b.bits = le16(h + 14) ? int(le16(h + 14)) : dirBits;
    if (b.bits != 1 && b.bits != 4 && b.bits != 8 && b.bits != 24 && b.bits != 32)
        throw DecodeError{"an icon bitmap of " + std::to_string(b.bits) + " bits a pixel, which is not read"};
    b.colours = b.bits >= 24 ? 0 : le32(h + 32) ? le32(h + 32) : 1u << b.bits;
    if (b.colours > 256)
        throw DecodeError{"an icon bitmap with more than 256 colours in its palette"};
    // The header's height counts the rows of the mask too.
    if (headerWidth <= 0 || headerHeight < 2 || headerWidth > maxIcoBitmapSide || headerHeight / 2 > maxIcoBitmapSide)
        throw DecodeError{"an icon bitmap whose header claims a side of 0 or over 1024 pixels"};
    b.width = dirWidth ? dirWidth : headerWidth;
    b.height = dirHeight ? dirHeight : headerHeight / 2;
    if (b.width > 256 || b.height > 256)
        throw DecodeError{"an icon bitmap over 256 pixels a side"};
    b.palette = offset + bitmapHeaderBytes;
    b.rows = b.palette + std::uint64_t(b.colours) * 4;
    b.mask = b.rows + stride(b.width, b.bits) * std::uint64_t(b.height);
    const std::uint64_t end = b.mask + stride(b.width, 1) * std::uint64_t(b.height);
    // Below 24 bits the mask is the only transparency there is, and must be there.
    if (src.size() < (b.bits < 24 ? end : b.mask))
        throw DecodeError{"the icon's bitmap is cut short"};
    b.hasMask = src.size() >= end;
    return b;
}

static_assert(maxIcoBitmapSide == 1024, "the message above names the cap");

// A PNG's bits a pixel, as a bitmap's would count them.
int pngDepth(const PngInfo& png)
{
    switch (png.colourType) {
    case 2: return 3 * png.depth;
    case 4: return 2 * png.depth;
    case 6: return 4 * png.depth;
    default: return png.depth;
    }
}

// The entry's image, its header checked.
IcoImage checked(const ByteSource& src, Entry entry)
{
    IcoImage& image = entry.image;
    if (image.offset >= src.size())
        throw DecodeError{"the icon's image lies past the end of the file"};
    // An image the directory says runs on past the end is cut short, whether
    // or not what is there would do.
    if (image.length > src.size() - image.offset)
        throw DecodeError{"the icon's image is cut short"};
    std::uint8_t head[sizeof pngSignature] = {};
    // Told apart by the first bytes at the offset, whatever the directory says.
    image.png
        = src.read(image.offset, head, sizeof head) == sizeof head && std::memcmp(head, pngSignature, sizeof head) == 0;
    if (image.png) {
        const PngInfo png = readPngInfo(SliceSource(src, image.offset, image.length));
        image.width = png.width;
        image.height = png.height;
        image.depth = pngDepth(png);
    } else {
        const Bitmap b = bitmapOf(src, image.offset, entry.width, entry.height, entry.bitCount);
        image.width = b.width;
        image.height = b.height;
        image.depth = b.bits;
    }
    return image;
}

std::int64_t area(const IcoImage& image) { return std::int64_t(image.width) * image.height; }

// Whether `a` is to be drawn before `b` of the same standing: the deeper one.
bool deeper(const IcoImage& a, const IcoImage& b) { return area(a) == area(b) && a.depth > b.depth; }

// A bitmap image's rows, top down, read from the file one at a time.
class BitmapRows {
public:
    BitmapRows(const ByteSource& src, const Bitmap& b)
        : src_(src), b_(b), palette_(256, 0xff000000u),
          bytes_(size_t(std::max<std::uint64_t>(b.colours * 4, stride(b.width, b.bits))))
    {
        readExactly(src, b.palette, bytes_.data(), size_t(b.colours) * 4);
        for (std::uint32_t i = 0; i < b.colours; ++i)
            palette_[i] = qRgb(bytes_[4 * i + 2], bytes_[4 * i + 1], bytes_[4 * i]);
    }

    // Row y's pixels as ARGB, each alpha its own at 32 bits and opaque else.
    void colours(int y, QRgb* out)
    {
        const std::uint64_t rowBytes = stride(b_.width, b_.bits);
        readExactly(src_, b_.rows + std::uint64_t(b_.height - 1 - y) * rowBytes, bytes_.data(), size_t(rowBytes));
        for (int x = 0; x < b_.width; ++x) {
            const std::uint8_t* p = bytes_.data() + size_t(x) * size_t(b_.bits) / 8;
            if (b_.bits == 32)
                out[x] = qRgba(p[2], p[1], p[0], p[3]);
            else if (b_.bits == 24)
                out[x] = qRgb(p[2], p[1], p[0]);
            else
                out[x] = palette_[*p >> (8 - b_.bits - x * b_.bits % 8) & ((1u << b_.bits) - 1)];
        }
    }

    // Row y's pixels that the AND mask marks made transparent, the others opaque.
    void mask(int y, QRgb* out)
    {
        const std::uint64_t rowBytes = stride(b_.width, 1);
        readExactly(src_, b_.mask + std::uint64_t(b_.height - 1 - y) * rowBytes, bytes_.data(), size_t(rowBytes));
        for (int x = 0; x < b_.width; ++x)
            out[x] = bytes_[size_t(x) / 8] & 0x80 >> (x % 8) ? 0 : out[x] | 0xff000000u;
    }

    // Some pixel's alpha is not 0: at 32 bits, an image all of whose alpha is
    // 0 is one that only its mask makes transparent.
    bool anyAlpha()
    {
        std::vector<QRgb> line(size_t(b_.width));
        for (int y = 0; y < b_.height; ++y) {
            colours(y, line.data());
            if (std::any_of(line.begin(), line.end(), [](QRgb c) { return qAlpha(c) != 0; }))
                return true;
        }
        return false;
    }

private:
    const ByteSource& src_;
    const Bitmap& b_;
    std::vector<QRgb> palette_;
    std::vector<std::uint8_t> bytes_;  // a row as stored, or the palette
};

}

std::vector<IcoImage> readIcoImages(const ByteSource& src)
{
    std::vector<IcoImage> images;
    std::optional<DecodeError> first;
    for (const Entry& entry : directory(src)) {
        try {
            images.push_back(checked(src, entry));
        } catch (const DecodeError& e) {
            if (!first)
                first = e;
        }
    }
    if (images.empty())
        throw *first;
    return images;
}

const IcoImage& bestIcoImage(const std::vector<IcoImage>& images, QSize area)
{
    const auto covers = [&](const IcoImage& i) { return i.width >= area.width() && i.height >= area.height(); };
    const IcoImage* best = nullptr;
    for (const IcoImage& i : images) {
        if (!covers(i))
            continue;
        if (!best || imaging::area(i) < imaging::area(*best) || deeper(i, *best))
            best = &i;
    }
    return best ? *best : largestIcoImage(images);
}

const IcoImage& largestIcoImage(const std::vector<IcoImage>& images)
{
    const IcoImage* best = &images.front();
    for (const IcoImage& i : images)
        if (area(i) > area(*best) || deeper(i, *best))
            best = &i;
    return *best;
}

void decodeIcoPng(const ByteSource& src, const IcoImage& image, BoxScaler& scaler)
{
    decodePng(SliceSource(src, image.offset, image.length), scaler);
}

void decodeIcoBitmap(const ByteSource& src, const IcoImage& image, BoxScaler& scaler)
{
    // The directory's sides are those the check found; its bit count only
    // stands in for a header's 0, which the check has replaced already.
    const Bitmap b = bitmapOf(src, image.offset, image.width, image.height, image.depth);
    if (b.width != image.width || b.height != image.height || b.bits != image.depth)
        throw DecodeError{"the icon has changed since it was loaded"};
    BitmapRows rows(src, b);
    const bool ownAlpha = b.bits == 32 && rows.anyAlpha();
    std::vector<QRgb> line(size_t(b.width));
    for (int y = 0; y < b.height; ++y) {
        rows.colours(y, line.data());
        if (ownAlpha)
            std::transform(line.begin(), line.end(), line.begin(), [](QRgb p) { return qPremultiply(p); });
        else if (b.hasMask)
            rows.mask(y, line.data());  // each pixel 0 or opaque
        else
            std::transform(line.begin(), line.end(), line.begin(), [](QRgb p) { return p | 0xff000000u; });
        scaler.addRow(y, line.data(), 0, b.width);
    }
}

// Drawn from the image that best covers the target.
const FormatRow icoFormat{"ico", [](const QByteArray& head) { return beginsWith(head, "\0\0\1\0", 4); },
                          [](const ByteSource& src) {
                              std::vector<IcoImage> images = readIcoImages(src);
                              const IcoImage& largest = largestIcoImage(images);
                              PictureHeader header
                                  = turnedHeader(largest.width, largest.height, QImageIOHandler::TransformationNone);
                              header.layout = std::move(images);
                              return header;
                          },
                          [](const ByteSource& src, const PictureHeader& header, DrawTarget& to) {
                              const IcoImage& image
                                  = bestIcoImage(std::get<std::vector<IcoImage>>(header.layout), to.target());
                              if (image.png)
                                  decodeIcoPng(src, image, to.feed(image.width, image.height));
                              else
                                  decodeIcoBitmap(src, image, to.feed(image.width, image.height));
                          }};

}
