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

namespace {

// The premultiplied channels of one ARGB pixel: b, g, r, a.
inline void addPixel(std::uint64_t (&sum)[4], std::uint32_t p, std::uint64_t weight = 1)
{
    sum[0] += (p & 0xff) * weight;
    sum[1] += (p >> 8 & 0xff) * weight;
    sum[2] += (p >> 16 & 0xff) * weight;
    sum[3] += (p >> 24) * weight;
}

}

BoxScaler::BoxScaler(int sourceWidth, int sourceHeight, QSize target, Cancel cancel)
    : sw_(sourceWidth), sh_(sourceHeight), tw_(target.width()), th_(target.height()), cancel_(cancel)
{
    if (sw_ <= 0 || sh_ <= 0 || tw_ <= 0 || th_ <= 0 || tw_ > sw_ || th_ > sh_)
        throw DecodeError{"bad scale"};
    // A target pixel's sums reach 255 * sw_ * sh_, which must fit 64 bits.
    if (std::int64_t(sw_) * sh_ > std::int64_t(1) << 52)
        throw DecodeError{"too large to scale"};
    colStart_.resize(size_t(tw_) + 1);
    colCut_.resize(size_t(tw_) + 1);
    for (int t = 0; t <= tw_; ++t) {
        const std::int64_t edge = std::int64_t(t) * sw_;  // in 1 / tw_ of a source pixel
        colStart_[size_t(t)] = int(edge / tw_);
        colCut_[size_t(t)] = int(edge % tw_);
    }
    // From calloc: zero pages of the system's, touched only as rows come, and
    // no memory for them is std::bad_alloc also under the sanitizers, whose
    // operator new ends the program instead.
    acc_.reset(static_cast<std::uint64_t*>(std::calloc(size_t(tw_) * size_t(th_) * 4, sizeof(std::uint64_t))));
    if (!acc_)
        throw std::bad_alloc();
}

// Computed per row, not kept in a table: a tall picture would need one as large as itself.
BoxScaler::Rows BoxScaler::rowsOf(int y) const
{
    const std::int64_t top = std::int64_t(y) * th_;  // in 1 / th_ of a source row
    const std::int64_t first = top / sh_;
    const std::int64_t inFirst = std::min(top + th_, (first + 1) * sh_) - top;
    return {int(first), std::uint64_t(inFirst)};
}

// Called for every target column of every row: always inlined.
[[gnu::always_inline]] inline void BoxScaler::addCell(const Rows& rows, int t, const std::uint64_t (&sum)[4])
{
    std::uint64_t* cell = accRow(rows.first) + size_t(t) * 4;
    for (int k = 0; k < 4; ++k)
        cell[k] += sum[k] * rows.inFirst;
    if (rows.inFirst == std::uint64_t(th_))
        return;
    const std::uint64_t rest = std::uint64_t(th_) - rows.inFirst;
    cell = accRow(rows.first + 1) + size_t(t) * 4;
    for (int k = 0; k < 4; ++k)
        cell[k] += sum[k] * rest;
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
    const Rows rows = rowsOf(y);
    const std::uint32_t* at = pixels - x0;  // at[x] is column x
    int t = int(std::int64_t(first) * tw_ / sw_);
    // That estimate is the pixel's column or the one before it.
    while (colStart_[size_t(t) + 1] <= first)
        ++t;
    // The column before also has a part of the first pixel.
    if (t > 0 && colStart_[size_t(t)] == first && colCut_[size_t(t)] > 0)
        --t;
    for (; t < tw_ && colStart_[size_t(t)] < last; ++t) {
        const int start = colStart_[size_t(t)], end = colStart_[size_t(t) + 1];
        // 64-bit: a column can be wider than the 16.8 million pixels of 255 that fit 32 bits.
        std::uint64_t plain[4] = {};
        for (int x = std::max(start, first), to = std::min(end, last); x < to; ++x)
            addPixel(plain, at[x]);
        std::uint64_t sum[4];
        for (int k = 0; k < 4; ++k)
            sum[k] = plain[k] * std::uint64_t(tw_);
        // The column's first pixel counts only for its part right of the edge,
        // and the next column's first for its part left of it.
        std::uint64_t cut[4] = {}, more[4] = {};
        if (start >= first && colCut_[size_t(t)] > 0)
            addPixel(cut, at[start], std::uint64_t(colCut_[size_t(t)]));
        if (end < last && colCut_[size_t(t) + 1] > 0)
            addPixel(more, at[end], std::uint64_t(colCut_[size_t(t) + 1]));
        for (int k = 0; k < 4; ++k)
            sum[k] = sum[k] - cut[k] + more[k];
        addCell(rows, t, sum);
    }
}

namespace {

void addBytes(std::uint16_t* __restrict sums, const std::uint8_t* __restrict bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        sums[i] = std::uint16_t(sums[i] + bytes[i]);
}

// Each target column's weighed sums of the row of triplets p (stride apart),
// handed to add(t, first, second, third) in the triplets' own order.
template <typename T, typename Add>
void weighTriplets(const T* p, int stride, const std::vector<int>& colStart, const std::vector<int>& colCut, int tw,
                   Add add)
{
    for (int t = 0; t < tw; ++t) {
        const int from = colStart[size_t(t)], to = colStart[size_t(t) + 1];
        std::uint64_t a = 0, b = 0, c = 0;
        for (const T *q = p + size_t(from) * size_t(stride), *end = p + size_t(to) * size_t(stride); q < end;
             q += stride) {
            a += q[0];
            b += q[1];
            c += q[2];
        }
        a *= std::uint64_t(tw);
        b *= std::uint64_t(tw);
        c *= std::uint64_t(tw);
        if (const std::uint64_t cut = std::uint64_t(colCut[size_t(t)])) {
            const T* q = p + size_t(from) * size_t(stride);
            a -= q[0] * cut;
            b -= q[1] * cut;
            c -= q[2] * cut;
        }
        if (const std::uint64_t more = std::uint64_t(colCut[size_t(t) + 1])) {
            const T* q = p + size_t(to) * size_t(stride);
            a += q[0] * more;
            b += q[1] * more;
            c += q[2] * more;
        }
        add(t, a, b, c);
    }
}

}

void BoxScaler::addBgrRow(int y, const std::uint8_t* bgr, int bytesPerPixel)
{
    addOpaqueRow(y, bgr, bytesPerPixel, true);
}

void BoxScaler::addRgbRow(int y, const std::uint8_t* rgb) { addOpaqueRow(y, rgb, 3, false); }

void BoxScaler::addOpaqueRow(int y, const std::uint8_t* p, int stride, bool bgr)
{
    cancel_.check();
    if (y < 0 || y >= sh_)
        return;
    pixelsAdded_ += std::uint64_t(sw_);
    const Rows rows = rowsOf(y);
    // A row across two target rows has two weights: it goes in alone.
    if (rows.inFirst != std::uint64_t(th_)) {
        // Every column's weights add up to sw_.
        const std::uint64_t opaque = std::uint64_t(sw_) * 255;
        weighTriplets(p, stride, colStart_, colCut_, tw_,
                      [&](int t, std::uint64_t a, std::uint64_t g, std::uint64_t c) {
                          addCell(rows, t, {bgr ? a : c, g, bgr ? c : a, opaque});
                      });
        return;
    }
    // A 16-bit sum takes 257 bytes of 255.
    if (rows.first != sumsRow_ || sumsCount_ == 257 || stride != sumsStride_ || bgr != sumsBgr_) {
        flushSums();
        sumsRow_ = rows.first;
        sumsStride_ = stride;
        sumsBgr_ = bgr;
    }
    const size_t bytes = size_t(sw_) * size_t(stride);
    if (sums_.size() < bytes)
        sums_.assign(bytes, 0);
    // Through pointers that cannot alias, so that the compiler turns this into
    // vector adds. A padding byte is summed with the rest and never read.
    addBytes(sums_.data(), p, bytes);
    ++sumsCount_;
}

void BoxScaler::addSums(std::uint64_t* cells) const
{
    // Rows wholly inside the target row: each weighs th_.
    const std::uint64_t weight = std::uint64_t(th_);
    const std::uint64_t opaque = std::uint64_t(sw_) * 255 * std::uint64_t(sumsCount_) * weight;
    weighTriplets(sums_.data(), sumsStride_, colStart_, colCut_, tw_,
                  [&](int t, std::uint64_t a, std::uint64_t g, std::uint64_t c) {
                      std::uint64_t* cell = cells + size_t(t) * 4;
                      cell[0] += (sumsBgr_ ? a : c) * weight;
                      cell[1] += g * weight;
                      cell[2] += (sumsBgr_ ? c : a) * weight;
                      cell[3] += opaque;
                  });
}

void BoxScaler::flushSums()
{
    if (sumsCount_ == 0)
        return;
    addSums(accRow(sumsRow_));
    std::fill(sums_.begin(), sums_.end(), std::uint16_t(0));
    sumsCount_ = 0;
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
    const Rows rows = rowsOf(y);
    // Few pixels a column: each weighed as it comes, into the column it is in
    // and, for a column's first pixel, the part of it in the column before.
    std::uint64_t sum[4] = {};
    int t = -1;
    const auto flush = [&] {
        if (t >= 0)
            addCell(rows, t, sum);
        std::fill(std::begin(sum), std::end(sum), std::uint64_t(0));
    };
    for (std::int64_t i = first; i < last; ++i) {
        const int x = int(x0 + i * step);
        int c = std::max(t, int(std::int64_t(x) * tw_ / sw_));
        while (colStart_[size_t(c) + 1] <= x)
            ++c;
        const std::uint64_t cut = colStart_[size_t(c)] == x ? std::uint64_t(colCut_[size_t(c)]) : 0;
        if (c != t) {
            if (cut > 0 && t != c - 1) {
                flush();
                t = c - 1;
            }
            if (cut > 0)
                addPixel(sum, pixels[i], cut);
            flush();
            t = c;
        }
        addPixel(sum, pixels[i], std::uint64_t(tw_) - cut);
    }
    flush();
}

QImage BoxScaler::result() const
{
    QImage out(tw_, th_, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        throw DecodeError{"out of memory"};
    // The opaque rows not yet in acc_, added to a copy of their target row.
    std::vector<std::uint64_t> pending;
    if (sumsCount_ > 0) {
        const std::uint64_t* first = accRow(sumsRow_);
        pending.assign(first, first + size_t(tw_) * 4);
        addSums(pending.data());
    }
    const std::uint64_t n = std::uint64_t(sw_) * std::uint64_t(sh_);  // every target pixel's weight
    const auto avg = [n](std::uint64_t s) { return std::uint32_t((s + n / 2) / n); };
    for (int ty = 0; ty < th_; ++ty) {
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(ty));
        const bool withPending = ty == sumsRow_ && sumsCount_ > 0;
        const std::uint64_t* row = withPending ? pending.data() : accRow(ty);
        for (int tx = 0; tx < tw_; ++tx) {
            const std::uint64_t* c = row + size_t(tx) * 4;
            line[tx] = avg(c[3]) << 24 | avg(c[2]) << 16 | avg(c[1]) << 8 | avg(c[0]);
        }
    }
    return out;
}

}
