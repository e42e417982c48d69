// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// A side past this is refused from the header: no real bitmap comes near 2^25
// (33 million) pixels. It is no lower because the row decoder's memory does not
// grow with the width, and the pixel cap lets a strip a few rows high be
// millions of pixels wide; it keeps a row under 2^27 bytes at 32 bits a pixel
// and every offset worked out from a side far from overflow.
// The layouts the row decoder leaves to Qt's reader (2 bits a pixel and the
// like) are read whole; 2048 x 2048 of them take 16 MB as 32-bit pixels, within
// the stock allocation limit of Qt's readers.
inline constexpr std::int64_t maxWholeBmpPixels = std::int64_t(1) << 22;
inline constexpr int maxBmpSide = 1 << 25;
// The most the row decoder reads at a time, however long a row.
inline constexpr size_t bmpChunkBytes = size_t(256) << 10;

struct BmpInfo {
    int width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
    std::vector<std::uint32_t> palette;     // as 0xAARRGGBB, opaque
    bool streamable = false;                // a layout the row decoder handles
};

// Reads and checks a bitmap's headers; throws DecodeError, also for a side
// over maxBmpSide, and for uncompressed rows that end before the picture does
// (those of the rarer depths too, which Qt's reader would show black where
// they run out).
BmpInfo readBmpInfo(const ByteSource& src);
// Decodes a bitmap the row decoder handles into `scaler`: rows as stored, or
// run-length coded at 8 or 4 bits a pixel, read through one chunk and drawn a
// piece at a time. The pixels such codes pass over come out transparent; codes
// that end before the picture's last pixel and its end mark are refused.
void decodeBmp(const ByteSource& src, const BmpInfo& info, BoxScaler& scaler);

}
