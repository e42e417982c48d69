// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <QImage>

#include <algorithm>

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

}
