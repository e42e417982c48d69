// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"
#include "inflate.h"
#include "pngstream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// A PNG's picture data, not interlaced, read past the library: its IDAT
// chunks taken from the stream with their checksums checked and inflated
// with ISA-L, a row at a time. Throws DecodeError, in the words the library's
// errors have.
class PngData {
public:
    // `stream` stands just past the first IDAT's length and type; `length` is
    // its length. Throws Cancelled once the draw is superseded, read at each
    // piece of data, rows or none.
    PngData(PngStream& stream, Cancel cancel, std::uint32_t length, size_t rowBytes);

    // The next row as stored into `into`: its filter type, then its bytes.
    void next(std::uint8_t* into);
    // After the last row: the rest of its chunk, in which the zlib stream's
    // end and checksum are read if they are there, and the chunk's checksum.
    // The stream then stands at the next chunk.
    void finish();

private:
    bool refill();
    size_t take(size_t n);
    void endChunk();

    PngStream& stream_;
    const Cancel cancel_;
    Inflate inflate_;
    const size_t rowBytes_;
    const std::uint8_t* piece_ = nullptr;  // in the stream's buffer, being inflated
    std::uint64_t chunkLeft_;              // of the current chunk's data, not yet read
    std::uint32_t crc_;                    // of its type and data read so far
};

// Rows as stored, each after the one above, undone of their filters.
class Unfilter {
public:
    static constexpr size_t slack = 16;  // readable past a row given

    Unfilter(size_t rowBytes, int pixelBytes);
    // `stored`: a filter type from 0 to 4, then the row's bytes, `slack`
    // readable past them. The row's samples, 2-byte aligned, until the next call.
    const std::uint8_t* operator()(const std::uint8_t* stored);

private:
    const size_t rowBytes_, stride_;
    const int pixelBytes_;
    std::vector<std::uint16_t> rows_;  // two rows: this and the one above
    std::uint8_t* row_;
    std::uint8_t* above_;
};

}
