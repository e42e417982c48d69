// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"
#include "imaging/png.h"
#include "imaging/source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// A PNG file as the decoding library is shown it: every chunk the picture
// needs (the critical ones, and tRNS), and none of the rest (text, EXIF,
// colour profiles, private data), which are passed over by their length,
// unread, so that nothing of theirs is kept or checksummed. Where passed-over
// chunks follow picture data, an empty chunk stands for them, so that data
// split by them still reads as split. Throws DecodeError, and Cancelled once
// the draw is superseded, also between chunks passed over.
class PngStream {
public:
    PngStream(const ByteSource& src, Cancel cancel);
    // Up to n bytes of what the library is shown; fewer only at the file's end.
    size_t read(std::uint8_t* into, size_t n);
    // The same in place: up to n bytes at `at`, valid until the next call;
    // none only at the file's end.
    size_t view(const std::uint8_t*& at, size_t n);
    // Just past an IDAT chunk's length and type, its data next.
    bool atData() const { return afterData_ && standLeft_ == 0 && showing_ == shownLength_ + 4; }
    // That chunk's length, when atData().
    std::uint32_t dataLength() const { return std::uint32_t(shownLength_); }

private:
    bool nextChunk();
    size_t fetch(std::uint64_t at, std::uint8_t* into, size_t n);

    const ByteSource& src_;
    const Cancel cancel_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferAt_ = 0;  // where in the file the buffer's bytes come from
    size_t buffered_ = 0;
    std::uint64_t at_ = 0;                  // the file's next byte to show
    std::uint64_t showing_ = 8;             // left of the signature, then of the chunk being shown
    std::uint64_t shownLength_ = 0;         // the length of the chunk being shown
    std::array<std::uint8_t, 12> stand_{};  // the chunk that stands for those passed over
    size_t standLeft_ = 0;
    bool afterData_ = false;  // the last chunk shown was picture data
    bool dataSeen_ = false;
    int passedOver_ = 0;  // before the picture data
};

}
