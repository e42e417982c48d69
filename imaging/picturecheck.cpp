// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/picturecheck.h"

#include "imaging/bitmap.h"
#include "imaging/source.h"
#include "imaging/picture.h"

#include <cstdint>
#include <cstdlib>

namespace imaging {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

}

std::string bmpDefect(const ByteSource& file)
{
    std::uint8_t h[34] = {};
    const size_t got = file.read(0, h, sizeof h);
    if (got < 26)
        return "the header is cut short";
    const std::uint32_t offset = le32(h + 10);
    const std::uint32_t header = le32(h + 14);
    // 64 bits, so that no product below can overflow.
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0;
    if (header == 12) {
        width = le16(h + 18);
        height = std::int16_t(le16(h + 20));
        bpp = le16(h + 24);
    } else if (header >= 40 && got >= 34) {
        width = std::int32_t(le32(h + 18));
        height = std::int32_t(le32(h + 22));
        bpp = le16(h + 28);
        compression = le32(h + 30);
    } else {
        return "the header is cut short";
    }
    if (width <= 0 || height == 0)
        return "no pixels";
    height = std::abs(height);
    if (width > maxBmpSide || height > maxBmpSide || width * height > maxPicturePixels)
        return "dimensions too large";
    if (offset < 14 + std::uint64_t(header) || offset > file.size())
        return "the pixel data lies outside the file";
    const std::uint64_t w = std::uint64_t(width), rows = std::uint64_t(height), data = file.size() - offset;
    switch (compression) {
    case 0:  // plain rows
    case 3:  // rows with bit fields
    case 6: {
        // At most 2^25 pixels of 65535 bits: 2^41 bytes, far inside 64 bits.
        const std::uint64_t stride = (w * bpp + 31) / 32 * 4;
        if (stride > 0 && rows > data / stride)
            return "the rows end before the picture does";
        return {};
    }
    // Run-length coded rows are ours to decode, and refused there when cut short.
    default: return {};
    }
}

}
