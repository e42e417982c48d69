// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/cancel.h"
#include "tifflayout.h"
#include "tiffpixels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace imaging::tiff {

// Converted rows on their way to the scaler: rows [y, y + rows) of the
// columns [x, x + width).
struct Group {
    int y = 0, x = 0, width = 0, rows = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t* row(int r) { return pixels.data() + size_t(r) * size_t(width); }
};

// The pixels of a group at most: 256 KB.
inline constexpr int groupPixels = 1 << 16;

// Where a reader hands the rows it has converted.
class Sink {
public:
    // A group to fill with so many rows.
    virtual Group& take(int y, int x, int width, int rows) = 0;
    // The group, filled.
    virtual void give(Group& group) = 0;
    virtual ~Sink() = default;
};

// One worker's reading: its own handle on the file, its own buffers.
class UnitReader {
public:
    virtual ~UnitReader() = default;
    // Reads unit i (a strip, some rows, a tile) and hands its rows to `sink`.
    virtual void unit(int i, Sink& sink) = 0;
};

// How many workers read a picture at once: one for a small picture or a
// single unit; else as many as the cores and the budget allow, at most 4.
int workersFor(const Layout& l, int units, std::uint64_t eachNeeds);

// Reads `units` units with `workers` readers (`make(w)` makes worker w's),
// each on a helper thread, into `scaler` on the calling thread.
void readAll(int units, int workers, const std::function<std::unique_ptr<UnitReader>(int)>& make, BoxScaler& scaler,
             const Cancel& cancel);

// Rows [y0, y1) in groups, each row's samples as `samplesOf(y)` gives them.
template <typename SamplesOf>
void emitRows(const Layout& l, int y0, int y1, int x, int width, Sink& sink, SamplesOf samplesOf)
{
    const int perGroup = std::max(1, groupPixels / width);
    for (int y = y0; y < y1; y += perGroup) {
        const int n = std::min(perGroup, y1 - y);
        Group& g = sink.take(y, x, width, n);
        for (int r = 0; r < n; ++r)
            toArgb(l, samplesOf(y + r), width, g.row(r));
        sink.give(g);
    }
}

}
