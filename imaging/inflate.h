// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct inflate_state;

namespace imaging {

// A zlib stream inflated with ISA-L as its pieces come: its two-byte header
// held to zlib's own rules, its Adler-32 checked where it follows the data.
// Throws DecodeError on data that does not inflate.
class Inflate {
public:
    Inflate();
    ~Inflate();
    Inflate(const Inflate&) = delete;
    Inflate& operator=(const Inflate&) = delete;

    // The next piece of the stream, kept by the caller until taken in.
    void give(const std::uint8_t* in, size_t n);
    size_t left() const;  // of the piece given, not yet taken in

    // Up to n bytes into `out`; fewer once the piece is taken in or the stream ends.
    size_t take(std::uint8_t* out, size_t n);
    // Its end and its checksum read, the checksum matching.
    bool ended() const;

private:
    void checkHeader(const std::uint8_t* in, size_t n);

    std::unique_ptr<inflate_state> state_;
    std::uint8_t head_[2] = {};
    int headSeen_ = 0;
};

}
