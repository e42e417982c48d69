// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "pixels.h"
#include "tifflayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace imaging::tiff {

// The samples of one run of pixels: where each sample the draw reads starts
// (the colours, then the alpha), and the bytes from one pixel to the next.
struct Samples {
    const std::uint8_t* at[5] = {};
    size_t step = 0;
};

inline Samples interleaved(const Layout& l, const std::uint8_t* row)
{
    const size_t bytes = size_t(l.bits / 8);
    Samples s;
    for (int i = 0; i < l.used(); ++i)
        s.at[i] = row + size_t(i) * bytes;
    s.step = size_t(l.samples) * bytes;
    return s;
}

inline std::uint32_t load8(const Samples& s, int i, int x) { return s.at[i][size_t(x) * s.step]; }
inline std::uint32_t load16(const Samples& s, int i, int x)
{
    std::uint16_t v;  // as the host has it: libtiff swaps the bytes of 16-bit samples
    std::memcpy(&v, s.at[i] + size_t(x) * s.step, 2);
    return v;
}

using pixels::times16;
using pixels::times8;
using pixels::to8;

// An IEEE half-precision value.
inline float fromHalf(std::uint16_t h)
{
    const int exponent = h >> 10 & 0x1f, mantissa = h & 0x3ff;
    const float sign = h & 0x8000 ? -1.0f : 1.0f;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return mantissa ? std::numeric_limits<float>::quiet_NaN() : sign * std::numeric_limits<float>::infinity();
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// Floating-point sample i of pixel x, of 16, 32 or 64 bits.
inline double loadFloat(const Layout& l, const Samples& s, int i, int x)
{
    const std::uint8_t* p = s.at[i] + size_t(x) * s.step;
    if (l.bits == 16) {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        return fromHalf(h);
    }
    if (l.bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A floating-point value held to 0-1 (NaN as 0).
inline double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
// The same at 8 bits, rounded.
inline std::uint32_t unit8(double v) { return std::uint32_t(unit(v) * 255 + 0.5); }

inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// Colours and alpha at 8 bits, made premultiplied as the alpha's kind needs.
inline std::uint32_t pixel8(Alpha alpha, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    switch (alpha) {
    case Alpha::None: return argb(0xff, r, g, b);
    case Alpha::Straight: return argb(a, times8(r, a), times8(g, a), times8(b, a));
    case Alpha::Associated: break;
    }
    // A colour above its alpha is no premultiplied colour at all.
    return argb(a, std::min(r, a), std::min(g, a), std::min(b, a));
}

// The same at 16 bits: premultiplied at 16 and then rounded to 8.
inline std::uint32_t pixel16(Alpha alpha, std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    switch (alpha) {
    case Alpha::None: return argb(0xff, to8(r), to8(g), to8(b));
    case Alpha::Straight: return argb(to8(a), to8(times16(r, a)), to8(times16(g, a)), to8(times16(b, a)));
    case Alpha::Associated: break;
    }
    return argb(to8(a), to8(std::min(r, a)), to8(std::min(g, a)), to8(std::min(b, a)));
}

// One sample of `bits` (1, 2 or 4) at pixel x of a packed row, first pixel in the high bits.
inline std::uint32_t packed(const std::uint8_t* row, int bits, int x)
{
    const size_t bit = size_t(x) * size_t(bits);
    return std::uint32_t(row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
}

// The 12-bit sample at pixel x, first pixel in the high bits: it spans two bytes.
inline std::uint32_t packed12(const std::uint8_t* row, int x)
{
    const size_t bit = size_t(x) * 12;
    const std::uint32_t pair = std::uint32_t(row[bit / 8]) << 8 | row[bit / 8 + 1];
    return pair >> (4 - int(bit % 8)) & 0xfff;
}

// Floating-point colours and alpha, scaled from 0-1 and clamped, made
// premultiplied as the alpha's kind needs.
inline std::uint32_t pixelFloat(Alpha alpha, double a, double r, double g, double b)
{
    switch (alpha) {
    case Alpha::None: return argb(0xff, unit8(r), unit8(g), unit8(b));
    case Alpha::Straight:
        a = unit(a);
        return argb(unit8(a), unit8(unit(r) * a), unit8(unit(g) * a), unit8(unit(b) * a));
    case Alpha::Associated: break;
    }
    const std::uint32_t a8 = unit8(a);
    return argb(a8, std::min(unit8(r), a8), std::min(unit8(g), a8), std::min(unit8(b), a8));
}

// A run of `count` pixels' samples to premultiplied ARGB in `out`.
void toArgb(const Layout& l, const Samples& s, int count, std::uint32_t* out);

}
