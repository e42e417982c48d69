// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Sample arithmetic the decoders share, rounded as Qt's readers and its
// conversion to premultiplied ARGB round, so that a picture drawn here agrees
// with Qt's reading of it.

#include <cstdint>

namespace imaging::pixels {

// A 16-bit sample to 8 bits, to the nearest.
constexpr std::uint32_t to8(std::uint32_t v) { return (v + 128) / 257; }

// c times a over 255, to the nearest, as qPremultiply works it out.
constexpr std::uint32_t times8(std::uint32_t c, std::uint32_t a)
{
    const std::uint32_t t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// c times a over 65535, to the nearest, for 16-bit samples.
constexpr std::uint32_t times16(std::uint32_t c, std::uint32_t a)
{
    const std::uint64_t t = std::uint64_t(c) * a;
    return std::uint32_t((t + (t >> 16) + 0x8000) >> 16);
}

constexpr std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return 0xff000000u | r << 16 | g << 8 | b;
}

static_assert(to8(0) == 0 && to8(128) == 0 && to8(129) == 1 && to8(65535) == 255);
static_assert(times8(255, 255) == 255 && times8(255, 128) == 128 && times16(65535, 65535) == 65535);

}
