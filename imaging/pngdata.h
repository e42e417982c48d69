// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "inflate.h"
#include "pngstream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// A PNG's picture data, not interlaced, read past the library: its IDAT
// chunks taken from the stream with their checksums checked, inflated with
// ISA-L and unfiltered a row at a time. Throws DecodeError, in the words the
// library's errors have.
class PngData {
public:
    // `stream` stands just past the first IDAT's length and type; `length` is its length.
    PngData(PngStream& stream, std::uint32_t length, size_t rowBytes, int pixelBytes);

    // The next row's samples as stored; valid until the next call.
    const std::uint8_t* next();
    // After the last row: the rest of its chunk, in which the zlib stream's
    // end and checksum are read if they are there, and the chunk's checksum.
    // The stream then stands at the next chunk.
    void finish();

private:
    bool refill();
    void endChunk();
    void unfilter(int filter);

    PngStream& stream_;
    Inflate inflate_;
    const size_t rowBytes_;
    const int pixelBytes_;
    std::vector<std::uint8_t> piece_;   // read from the stream, being inflated
    std::vector<std::uint8_t> raw_;     // the filter byte and the row as filtered
    std::vector<std::uint8_t> rows_;    // two rows unfiltered: this and the one above
    std::uint8_t* row_ = nullptr;
    std::uint8_t* above_ = nullptr;
    std::uint64_t chunkLeft_;           // of the current chunk's data, not yet read
    std::uint32_t crc_;                 // of its type and data read so far
};

}
