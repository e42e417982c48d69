// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/boxscaler.h"

#include <algorithm>
#include <cstring>
#include <new>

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
    // From calloc: zero pages of the system's, touched only as rows come, and
    // no memory for them is std::bad_alloc also under the sanitizers, whose
    // operator new ends the program instead.
    acc_.reset(static_cast<std::uint64_t*>(std::calloc(size_t(tw_) * size_t(th_) * 4, sizeof(std::uint64_t))));
    if (!acc_)
        throw std::bad_alloc();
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
    std::uint64_t* row = acc_.get() + size_t(std::int64_t(y) * th_ / sh_) * size_t(tw_) * 4;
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
    std::uint64_t* row = acc_.get() + size_t(std::int64_t(y) * th_ / sh_) * size_t(tw_) * 4;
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

void BoxScaler::addRgbRow(int y, const std::uint8_t* rgb)
{
    cancel_.check();
    if (y < 0 || y >= sh_)
        return;
    pixelsAdded_ += std::uint64_t(sw_);
    const int ty = int(std::int64_t(y) * th_ / sh_);
    // A 16-bit sum takes 257 bytes of 255.
    if (ty != rgbRow_ || rgbRows_ == 257) {
        flushRgb();
        rgbRow_ = ty;
    }
    const size_t bytes = size_t(sw_) * 3;
    if (rgbSums_.empty())
        rgbSums_.assign(bytes, 0);
    // In runs of a fixed length, through a copy that cannot alias the sums,
    // which the compiler turns into vector adds.
    std::uint16_t* sums = rgbSums_.data();
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        std::uint8_t run[16];
        std::memcpy(run, rgb + i, sizeof run);
        for (size_t k = 0; k < 16; ++k)
            sums[i + k] = std::uint16_t(sums[i + k] + run[k]);
    }
    for (; i < bytes; ++i)
        sums[i] = std::uint16_t(sums[i] + rgb[i]);
    ++rgbRows_;
}

void BoxScaler::addRgbSums(std::uint64_t* cells) const
{
    const std::uint16_t* sums = rgbSums_.data();
    for (int t = 0; t < tw_; ++t) {
        const int from = colStart_[size_t(t)], to = colStart_[size_t(t) + 1];
        std::uint64_t r = 0, g = 0, b = 0;
        for (const std::uint16_t *p = sums + size_t(from) * 3, *end = sums + size_t(to) * 3; p < end; p += 3) {
            r += p[0];
            g += p[1];
            b += p[2];
        }
        std::uint64_t* cell = cells + size_t(t) * 4;
        cell[0] += b;
        cell[1] += g;
        cell[2] += r;
        cell[3] += std::uint64_t(to - from) * 255 * std::uint64_t(rgbRows_);
    }
}

void BoxScaler::flushRgb()
{
    if (rgbRows_ == 0)
        return;
    addRgbSums(acc_.get() + size_t(rgbRow_) * size_t(tw_) * 4);
    std::fill(rgbSums_.begin(), rgbSums_.end(), std::uint16_t(0));
    rgbRows_ = 0;
}

void BoxScaler::addSpacedRow(int y, const std::uint32_t* pixels, int x0, int step, int count)
{
    cancel_.check();
    if (y < 0 || y >= sh_ || step <= 0 || count <= 0)
        return;
    // The pixels that fall on the picture: i from first up to last.
    const std::int64_t first = x0 >= 0 ? 0 : (std::int64_t(-x0) + step - 1) / step;
    const std::int64_t last = x0 >= sw_ ? 0 : std::min<std::int64_t>(count, (std::int64_t(sw_) - x0 + step - 1) / step);
    if (first >= last)
        return;
    pixelsAdded_ += std::uint64_t(last - first);
    std::uint64_t* row = acc_.get() + size_t(std::int64_t(y) * th_ / sh_) * size_t(tw_) * 4;
    std::int64_t i = first;
    size_t t = size_t((x0 + i * step) * tw_ / sw_);
    while (i < last) {
        // That estimate is the pixel's block or the one before it.
        while (colStart_[t + 1] <= x0 + i * step)
            ++t;
        const std::int64_t to = colStart_[t + 1];
        std::uint64_t b = 0, g = 0, r = 0, a = 0;
        for (; i < last && x0 + i * step < to; ++i) {
            const std::uint32_t p = pixels[i];
            b += p & 0xff;
            g += p >> 8 & 0xff;
            r += p >> 16 & 0xff;
            a += p >> 24;
        }
        std::uint64_t* cell = row + t * 4;
        cell[0] += b;
        cell[1] += g;
        cell[2] += r;
        cell[3] += a;
    }
}

QImage BoxScaler::result() const
{
    QImage out(tw_, th_, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        throw DecodeError{"out of memory"};
    // The RGB rows not yet in acc_, added to a copy of their target row.
    std::vector<std::uint64_t> pending;
    if (rgbRows_ > 0) {
        const std::uint64_t* first = acc_.get() + size_t(rgbRow_) * size_t(tw_) * 4;
        pending.assign(first, first + size_t(tw_) * 4);
        addRgbSums(pending.data());
    }
    for (int ty = 0; ty < th_; ++ty) {
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(ty));
        const bool withPending = ty == rgbRow_ && rgbRows_ > 0;
        const std::uint64_t* row = withPending ? pending.data() : acc_.get() + size_t(ty) * size_t(tw_) * 4;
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
