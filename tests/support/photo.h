// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <QImage>

#include <algorithm>
#include <random>

namespace testsupport {

// Smooth colours with a little grain, like a photo, for the codecs' encoders
// to do real work on; where `alpha`, a transparency that runs from clear on
// the left to solid on the right.
inline QImage photo(int w, int h, bool alpha)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = (x * 7 + y * 13) % 11;
            const int a = alpha ? std::clamp(x * 320 / w - 32 + grain, 0, 255) : 255;
            line[x]
                = qRgba(30 + 180 * x / w + grain, 40 + 170 * y / h + grain, 220 - 150 * (x + y) / (w + h) + grain, a);
        }
    }
    return img;
}

// The photo with a grain of up to 2^bits - 1 levels in each channel, which no
// coder takes out: at 3 bits about 1.8 bytes a pixel coded losslessly, as a
// real photo's.
inline QImage grainy(int w, int h, int bits)
{
    QImage img = photo(w, h, false);
    const quint32 grain = 0x010101u * ((1u << bits) - 1);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] += random() & grain;
    }
    return img;
}

// Opaque noise: what codes into the most bytes a pixel, so that every row
// costs the decoder its bytes.
inline QImage noise(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    std::mt19937 random(2026);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = random() | 0xff000000u;
    }
    return img;
}

}
