// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

// The frame and scans of one JPEG strip or tile, read before libjpeg decodes
// it and held to the budgets in tiff.h. A progressive one is refused. A strip
// in one interleaved scan is passed at its first scan; one that libjpeg holds
// whole as coefficients (a scan for each component) is read to its end.
class JpegScans {
public:
    // `pixels`: the strip's or tile's.
    explicit JpegScans(std::uint64_t pixels) : pixels_(pixels) {}
    // Takes the next bytes of the strip; false once no more are needed.
    // Throws DecodeError past a budget.
    bool feed(const std::uint8_t* p, std::size_t n);

private:
    enum class State { Marker, Code, Length, Payload, Entropy, EntropyFF, Done };
    void code(std::uint8_t b);
    void segmentRead();

    std::uint64_t pixels_;
    State state_ = State::Marker;
    std::uint8_t marker_ = 0;
    std::uint32_t length_ = 0, lengthBytes_ = 0, at_ = 0;  // the segment's length, its bytes read
    std::uint32_t components_ = 0, scanComponents_ = 0;
    std::uint64_t passes_ = 0;
    bool buffered_ = false, scanned_ = false;
};

// Feeds bytes [offset, offset + bytes) of `src` to `scans`, a piece at a time, as far as it needs.
void checkJpegScans(const ByteSource& src, std::uint64_t offset, std::uint64_t bytes, JpegScans& scans);

}
