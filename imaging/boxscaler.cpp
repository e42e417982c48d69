// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/boxscaler.h"

#include <algorithm>

namespace imaging {

QSize reducedSize(QSize source, QSize target)
{
    return {std::min(source.width(), target.width()), std::min(source.height(), target.height())};
}

BoxScaler::BoxScaler(int sourceWidth, int sourceHeight, QSize target, Cancel cancel)
    : sw_(sourceWidth), sh_(sourceHeight), tw_(target.width()), th_(target.height()), cancel_(cancel)
{
    if (sw_ <= 0 || sh_ <= 0 || tw_ <= 0 || th_ <= 0 || tw_ > sw_ || th_ > sh_)
        throw DecodeError{"bad scale"};
    colStart_.resize(size_t(tw_) + 1);
    for (int t = 0; t <= tw_; ++t)
        colStart_[size_t(t)] = int(std::int64_t(t) * sw_ / tw_);
    // Source row y goes to target row y * th / sh: target row t takes the rows
    // from ceil(t * sh / th) up to the next one's first, counted without a
    // table per source row (a tall picture would need one as large as itself).
    const auto firstRow = [this](int t) { return (std::int64_t(t) * sh_ + th_ - 1) / th_; };
    rowsIn_.resize(size_t(th_));
    for (int t = 0; t < th_; ++t)
        rowsIn_[size_t(t)] = int(firstRow(t + 1) - firstRow(t));
    acc_.assign(size_t(tw_) * size_t(th_) * 4, 0);
}

void BoxScaler::addRow(int y, const std::uint32_t* pixels, int x0, int count)
{
    cancel_.check();
    if (y < 0 || y >= sh_)
        return;
    const int first = std::max(x0, 0), last = std::min(x0 + count, sw_);
    if (first >= last)
        return;
    pixelsAdded_ += std::uint64_t(last - first);
    std::uint64_t* row = acc_.data() + size_t(std::int64_t(y) * th_ / sh_) * size_t(tw_) * 4;
    int t = int(std::int64_t(first) * tw_ / sw_);
    while (t < tw_ && colStart_[size_t(t)] < last) {
        const int from = std::max(colStart_[size_t(t)], first), to = std::min(colStart_[size_t(t) + 1], last);
        // 64-bit: a block can be wider than the 16.8 million pixels of 255 that fit 32 bits.
        std::uint64_t b = 0, g = 0, r = 0, a = 0;
        for (int x = from; x < to; ++x) {
            const std::uint32_t p = pixels[x - x0];
            b += p & 0xff;
            g += p >> 8 & 0xff;
            r += p >> 16 & 0xff;
            a += p >> 24;
        }
        std::uint64_t* cell = row + size_t(t) * 4;
        cell[0] += b;
        cell[1] += g;
        cell[2] += r;
        cell[3] += a;
        ++t;
    }
}

void BoxScaler::addBgrRow(int y, const std::uint8_t* bgr, int bytesPerPixel)
{
    cancel_.check();
    if (y < 0 || y >= sh_)
        return;
    pixelsAdded_ += std::uint64_t(sw_);
    std::uint64_t* row = acc_.data() + size_t(std::int64_t(y) * th_ / sh_) * size_t(tw_) * 4;
    for (int t = 0; t < tw_; ++t) {
        const int from = colStart_[size_t(t)], to = colStart_[size_t(t) + 1];
        std::uint64_t b = 0, g = 0, r = 0;
        for (const std::uint8_t* p = bgr + size_t(from) * size_t(bytesPerPixel),
                                *end = bgr + size_t(to) * size_t(bytesPerPixel);
             p < end; p += bytesPerPixel) {
            b += p[0];
            g += p[1];
            r += p[2];
        }
        std::uint64_t* cell = row + size_t(t) * 4;
        cell[0] += b;
        cell[1] += g;
        cell[2] += r;
        cell[3] += std::uint64_t(to - from) * 255;
    }
}

QImage BoxScaler::result() const
{
    QImage out(tw_, th_, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        throw DecodeError{"out of memory"};
    for (int ty = 0; ty < th_; ++ty) {
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(ty));
        const std::uint64_t* row = acc_.data() + size_t(ty) * size_t(tw_) * 4;
        for (int tx = 0; tx < tw_; ++tx) {
            const std::uint64_t n = std::uint64_t(colStart_[size_t(tx) + 1] - colStart_[size_t(tx)]) * rowsIn_[size_t(ty)];
            const std::uint64_t* c = row + size_t(tx) * 4;
            const auto avg = [n](std::uint64_t s) { return std::uint32_t((s + n / 2) / n); };
            line[tx] = avg(c[3]) << 24 | avg(c[2]) << 16 | avg(c[1]) << 8 | avg(c[0]);
        }
    }
    return out;
}

}
