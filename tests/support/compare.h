// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Pictures held side by side: what a decoder drew against what Qt's reader gives.

#include "imaging/boxscaler.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

inline QString hex(QRgb p) { return QStringLiteral("%1").arg(p, 8, 16, QLatin1Char('0')); }

// Where two pictures first differ, or an empty string.
inline QString firstDifference(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return QStringLiteral("%1x%2, not %3x%4").arg(got.width()).arg(got.height()).arg(want.width()).arg(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QStringLiteral("at %1,%2: %3, not %4").arg(x).arg(y).arg(hex(got.pixel(x, y)), hex(want.pixel(x, y)));
    return {};
}

// A picture box-filtered to `to` as the decoders' own draws are: the measure
// for a decoder whose rows went into the scaler.
inline QImage boxScaled(const QImage& image, QSize to)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    imaging::BoxScaler scaler(argb.width(), argb.height(), to);
    for (int y = 0; y < argb.height(); ++y)
        scaler.addRow(y, reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y)), 0, argb.width());
    return scaler.result();
}

// The largest difference of any channel, alpha included, between two 32-bit
// pictures of one layout; -1 when their sizes differ.
inline int maxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int(p[x] >> shift & 0xff) - int(q[x] >> shift & 0xff)));
    }
    return worst;
}

}
