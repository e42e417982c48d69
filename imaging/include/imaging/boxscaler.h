// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"
#include "imaging/source.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace imaging {

// Averages the source area that falls on each target pixel, an edge pixel
// weighed by the share of it inside: an exact area average at any reduction,
// in integers, so that rows may come in any order and give the same sums. Every
// decoder hands its rows here, so this is where a superseded decode learns
// that it is no longer wanted: each row added first reads `cancel`, and throws
// Cancelled when the decode was superseded.
class BoxScaler {
public:
    BoxScaler(int sourceWidth, int sourceHeight, QSize target, Cancel cancel = {});
    // Adds source row y of premultiplied ARGB pixels starting at column x0.
    void addRow(int y, const std::uint32_t* pixels, int x0, int count);
    // Adds source row y of 8-bit blue, green, red triplets (as bitmaps store them).
    void addBgrRow(int y, const std::uint8_t* bgr, int bytesPerPixel);
    // Adds source row y of 8-bit red, green, blue triplets (as PNG stores them).
    void addRgbRow(int y, const std::uint8_t* rgb);
    // Adds `count` premultiplied ARGB pixels of source row y, pixel i at column
    // x0 + i * step: one row of an interlaced pass, which holds every step-th pixel.
    void addSpacedRow(int y, const std::uint32_t* pixels, int x0, int step, int count);
    QImage result() const;
    QSize target() const { return {tw_, th_}; }
    // What the draw reads to learn it is no longer wanted, for a decoder that
    // also waits between rows.
    const Cancel& cancel() const { return cancel_; }
    // Source pixels taken in so far: the decoder's work, which tests hold to a bound.
    std::uint64_t pixelsAdded() const { return pixelsAdded_; }

private:
    // In units of 1 / tw_ of a source pixel across (1 / th_ down), every target
    // pixel is sw_ wide (sh_ high) and every source pixel tw_ (th_): weights are
    // whole numbers and each target pixel's add up to sw_ * sh_.
    int sw_, sh_, tw_, th_;
    std::vector<int> colStart_;  // source column each target column starts in, and sw_
    std::vector<int> colCut_;    // the part of that column's first pixel left of it, and 0
    struct Rows {
        int first;              // the target row source row y starts in
        std::uint64_t inFirst;  // its weight there; th_ - inFirst goes to the next
    };
    Rows rowsOf(int y) const;
    std::uint64_t* accRow(int t) const { return acc_.get() + size_t(t) * size_t(tw_) * 4; }
    void addCell(const Rows& rows, int t, const std::uint64_t (&sum)[4]);
    struct Free {
        void operator()(std::uint64_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint64_t[], Free> acc_;  // tw_ * th_ * 4 sums: b, g, r, a
    std::uint64_t pixelsAdded_ = 0;
    Cancel cancel_;
    // Opaque rows (triplets, with or without a padding byte) that lie wholly
    // in one target row, summed byte by byte in 16 bits, and put into acc_
    // only when rows of another target row come: the weighing across is then
    // done once for all of them.
    std::vector<std::uint16_t> sums_;
    int sumsRow_ = -1;     // the target row they belong to
    int sumsCount_ = 0;    // how many are summed there
    int sumsStride_ = 3;   // bytes a pixel
    bool sumsBgr_ = true;  // blue first, or red
    void addOpaqueRow(int y, const std::uint8_t* p, int stride, bool bgr);
    void addSums(std::uint64_t* cells) const;
    void flushSums();
};

// The size each dimension is reduced to by the box filter: the target where the
// source is larger, the source where it is not (a later smooth scale enlarges).
QSize reducedSize(QSize source, QSize target);

}
