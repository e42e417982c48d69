// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// How one strip is stored, as far as its rows need.
struct StripFormat {
    std::uint16_t compression = 0;  // LZW, deflate (under either tag) or PackBits
    bool reversedBits = false;      // FillOrder 2: the bits of each stored byte least significant first
    bool predictor = false;         // horizontal differencing, on 1- or 2-byte samples only
    int sampleBytes = 1;            // 1, 2, 4 or 8: the unit of the predictor and of the byte order
    int step = 1;                   // the predictor's step, in samples: one pixel's
    bool swapBytes = false;         // samples stored in the other byte order
    size_t rowBytes = 0;
};

// One compressed strip decoded while it is read, a row at a time, through a
// buffer of a fixed size. libtiff reads a whole strip as stored before its
// first row, which for a big picture kept in one strip is tens of megabytes.
class StripStream {
public:
    // The compressions this reads.
    static bool reads(std::uint16_t compression);
    // What one stream holds besides its row, for the decode's budget.
    static constexpr std::uint64_t heldBytes = std::uint64_t(192) << 10;

    // The strip's bytes are [offset, offset + bytes) of `src`.
    StripStream(const ByteSource& src, std::uint64_t offset, std::uint64_t bytes, const StripFormat& format);
    ~StripStream();
    StripStream(const StripStream&) = delete;
    StripStream& operator=(const StripStream&) = delete;

    // The next row, its samples in the host's byte order. Throws DecodeError
    // where the data stops short or is damaged.
    const std::uint8_t* next();

    class Input;
    class Codec;

private:
    StripFormat format_;
    std::unique_ptr<Input> input_;
    std::unique_ptr<Codec> codec_;
    std::vector<std::uint8_t> row_;
};

}
