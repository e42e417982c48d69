// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/picturecheck.h"

namespace imaging {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}

std::uint32_t le32(std::span<const std::uint8_t> b, size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Walks run-length coded rows up to their end-of-bitmap mark.
std::string rleDefect(std::span<const std::uint8_t> data, bool fourBit)
{
    size_t i = 0;
    while (i + 2 <= data.size()) {
        const std::uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0)
            continue;
        if (value == 1)
            return {};
        if (value == 0)
            continue;
        if (value == 2) {
            i += 2;
            continue;
        }
        size_t bytes = fourBit ? (size_t(value) + 1) / 2 : value;
        i += bytes + (bytes & 1);
    }
    return "the compressed rows end before the end-of-picture mark";
}

}

std::string bmpDefect(std::span<const std::uint8_t> file)
{
    if (file.size() < 26)
        return "the header is cut short";
    const std::uint32_t offset = le32(file, 10);
    const std::uint32_t header = le32(file, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0;
    if (header == 12) {
        width = le16(file, 18);
        height = le16(file, 20);
        bpp = le16(file, 24);
    } else if (header >= 40 && file.size() >= 34) {
        width = std::int32_t(le32(file, 18));
        height = std::int32_t(le32(file, 22));
        bpp = le16(file, 28);
        compression = le32(file, 30);
    } else {
        return "the header is cut short";
    }
    if (width <= 0 || height == 0)
        return "no pixels";
    if (height < 0)
        height = -height;
    if (offset < 14 + header || offset > file.size())
        return "the pixel data lies outside the file";
    const auto data = file.subspan(offset);
    switch (compression) {
    case 0:  // plain rows
    case 3:  // rows with bit fields
    case 6: {
        const std::int64_t stride = (width * bpp + 31) / 32 * 4;
        if (stride * height > std::int64_t(data.size()))
            return "the rows end before the picture does";
        return {};
    }
    case 1: return rleDefect(data, false);
    case 2: return rleDefect(data, true);
    default: return {};
    }
}

}
