// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Pictures held side by side: what a decoder drew against what Qt's reader gives.

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace testsupport {

inline QString hex(QRgb p) { return QStringLiteral("%1").arg(p, 8, 16, QLatin1Char('0')); }

// Where two pictures first differ, or an empty string.
inline QString firstDifference(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return QStringLiteral("%1x%2, not %3x%4")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QStringLiteral("at %1,%2: %3, not %4")
                    .arg(x)
                    .arg(y)
                    .arg(hex(got.pixel(x, y)), hex(want.pixel(x, y)));
    return {};
}

// The source pixels that target pixel i of `to` covers along a side of
// `from`, each with the share of it that falls inside (its weight).
inline std::vector<std::pair<int, double>> coverage(int i, int from, int to)
{
    const double scale = double(from) / to, start = i * scale, end = (i + 1) * scale;
    std::vector<std::pair<int, double>> cells;
    for (int s = int(std::floor(start)); s < from && s < end; ++s) {
        const double share = std::min(end, s + 1.0) - std::max(start, double(s));
        if (share > 1e-12)
            cells.emplace_back(s, share);
    }
    return cells;
}

// The exact area average of a picture at `to` (no larger than it either
// way), premultiplied: each target pixel the mean of the source area it
// covers. The measure of what a decoder draws, done plainly in doubles.
inline QImage boxScaled(const QImage& image, QSize to)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(to, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::vector<std::pair<int, double>>> across(size_t(to.width()));
    for (int x = 0; x < to.width(); ++x)
        across[size_t(x)] = coverage(x, argb.width(), to.width());
    const double area = double(argb.width()) / to.width() * argb.height() / to.height();
    std::vector<double> sums(size_t(to.width()) * 4);
    for (int y = 0; y < to.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const auto& [sy, wy] : coverage(y, argb.height(), to.height())) {
            const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(sy));
            for (int x = 0; x < to.width(); ++x)
                for (const auto& [sx, wx] : across[size_t(x)])
                    for (int c = 0; c < 4; ++c)
                        sums[size_t(x) * 4 + size_t(c)] += wy * wx * double(line[sx] >> (8 * c) & 0xff);
        }
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < to.width(); ++x) {
            QRgb p = 0;
            // A mean halfway between two levels goes up; in doubles it lands
            // a hair either side of halfway.
            for (int c = 0; c < 4; ++c)
                p |= QRgb(std::floor(sums[size_t(x) * 4 + size_t(c)] / area + 0.5 + 1e-9)) << (8 * c);
            line[x] = p;
        }
    }
    return out;
}

// The mean difference of the colour channels between two 32-bit pictures of
// one size (alpha, where it varies, is held by maxDifference).
inline double meanDifference(const QImage& a, const QImage& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 24; shift += 8)
                total += std::abs(int(p[x] >> shift & 0xff) - int(q[x] >> shift & 0xff));
    }
    return total / (3.0 * a.width() * a.height());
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
