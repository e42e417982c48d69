// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tiffpixels.h"

namespace imaging::tiff {

namespace {

// Turns a run of stored samples into premultiplied ARGB, one 32-bit value for each pixel. toArgb
// picks a row function by the layout, floating-point first and then by kind. The row functions
// find their samples through the pointers and step in Samples, with any alpha in the slot after
// the colours, and most leave premultiplying to the pixel helpers in the header. They rely on the
// combinations of depth, samples and kind that layoutOf lets through, and check none again.
void floatRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    const bool grey = l.kind == Kind::Grey;
    for (int x = 0; x < count; ++x) {
        const double a = l.alpha == Alpha::None ? 1.0 : loadFloat(l, s, l.colours, x);
        const double r = loadFloat(l, s, 0, x);
        out[x] = grey ? pixelFloat(l.alpha, a, r, r, r)
                      : pixelFloat(l.alpha, a, r, loadFloat(l, s, 1, x), loadFloat(l, s, 2, x));
    }
}

void greyRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    // The alpha's slot; its pointer may be null without alpha, so it is read only when there is
    // one.
    const int a = l.colours;
    if (l.bits == 12) {
        for (int x = 0; x < count; ++x) {
            std::uint32_t v = packed12(s.at[0], x);
            // Half the divisor is added to round to nearest: 2048 gives 128, where plain division
            // would give 127. Packed grey of 12 bits or fewer than 8 has a single sample, so no
            // alpha is looked for.
            v = ((l.minIsWhite ? 0xfff - v : v) * 255 + 2047) / 4095;
            out[x] = argb(0xff, v, v, v);
        }
    } else if (l.bits < 8) {
        const std::uint32_t top = (1u << l.bits) - 1;
        for (int x = 0; x < count; ++x) {
            std::uint32_t v = packed(s.at[0], l.bits, x);
            // Exact, as 255 divides by 1, 3 and 15: a 2-bit 2 becomes 170, or 85 when the smallest
            // value is white.
            v = (l.minIsWhite ? top - v : v) * 255 / top;
            out[x] = argb(0xff, v, v, v);
        }
    } else if (l.bits == 8) {
        // Flipping all the bits is the same as 255 - v; the alpha is not flipped.
        const std::uint32_t flip = l.minIsWhite ? 0xff : 0;
        for (int x = 0; x < count; ++x) {
            const std::uint32_t v = load8(s, 0, x) ^ flip;
            out[x] = pixel8(l.alpha, l.alpha == Alpha::None ? 0xff : load8(s, a, x), v, v, v);
        }
    } else {
        const std::uint32_t flip = l.minIsWhite ? 0xffff : 0;
        for (int x = 0; x < count; ++x) {
            const std::uint32_t v = load16(s, 0, x) ^ flip;
            out[x] = pixel16(l.alpha, l.alpha == Alpha::None ? 0xffff : load16(s, a, x), v, v, v);
        }
    }
}

void paletteRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    // The table has an entry for every value of the index's bits, so no index runs past it. A
    // palette pixel has one sample, so 8-bit indices lie side by side and step is not needed.
    for (int x = 0; x < count; ++x)
        out[x] = l.palette[l.bits == 8 ? s.at[0][x] : packed(s.at[0], l.bits, x)];
}

void rgbRow(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    if (l.bits == 8 && l.alpha == Alpha::None) {
        const std::uint8_t *r = s.at[0], *g = s.at[1], *b = s.at[2];
        for (int x = 0; x < count; ++x, r += s.step, g += s.step, b += s.step)
            out[x] = argb(0xff, *r, *g, *b);
    } else if (l.bits == 8) {
        for (int x = 0; x < count; ++x)
            out[x] = pixel8(l.alpha, load8(s, 3, x), load8(s, 0, x), load8(s, 1, x), load8(s, 2, x));
    } else {
        // Only 16-bit samples get here, as toArgb has already sent floating-point ones to
        // floatRow.
        for (int x = 0; x < count; ++x)
            out[x] = pixel16(l.alpha, l.alpha == Alpha::None ? 0xffff : load16(s, 3, x), load16(s, 0, x),
                             load16(s, 1, x), load16(s, 2, x));
    }
}

// Ink to light as libtiff's own conversion has it (and so Qt's reader).
void cmykRow(const Samples& s, int count, std::uint32_t* out)
{
    for (int x = 0; x < count; ++x) {
        // k is the light that black lets through, and each ink scales it down: black 155 and cyan
        // 55 give 100 * 200 / 255, a red of 78.
        const std::uint32_t k = 255 - load8(s, 3, x);
        out[x] = argb(0xff, k * (255 - load8(s, 0, x)) / 255, k * (255 - load8(s, 1, x)) / 255,
                      k * (255 - load8(s, 2, x)) / 255);
    }
}

}

void toArgb(const Layout& l, const Samples& s, int count, std::uint32_t* out)
{
    // Must come before the switch: floating-point layouts are of kind Grey or Rgb too, and those
    // rows would read their bits as integers.
    if (l.floating)
        return floatRow(l, s, count, out);
    switch (l.kind) {
    case Kind::Grey: greyRow(l, s, count, out); return;
    case Kind::Palette: paletteRow(l, s, count, out); return;
    case Kind::Rgb: rgbRow(l, s, count, out); return;
    case Kind::Cmyk: cmykRow(s, count, out); return;
    // Writes nothing to out: libtiff's own conversion makes these pixels.
    case Kind::Converted: break;
    }
}

}
