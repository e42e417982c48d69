// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "pngstream.h"

#include "bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace imaging {

namespace {

constexpr size_t readAhead = size_t(64) << 10;  // taken from the file at a time, reading on
constexpr size_t jumpRead = size_t(4) << 10;    // after a jump over a chunk: mostly just its neighbour's header
constexpr std::uint64_t toTheEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t maxChunkLength = 0x7fffffff;

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Critical chunks (an upper-case first letter) and tRNS are the library's to
// read: it refuses a critical one it does not know, as it should.
bool shown(const std::uint8_t* type) { return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0; }

}

PngStream::PngStream(const ByteSource& src, Cancel cancel) : src_(src), cancel_(cancel), buffer_(readAhead)
{
    // An empty private chunk; its name's third letter upper case, as PNG's rules ask.
    static const std::uint8_t name[4] = {'o', 'm', 'I', 't'};
    std::memcpy(stand_.data() + 4, name, 4);
    const auto crc = std::uint32_t(crc32(0, name, 4));
    for (int i = 0; i < 4; ++i)
        stand_[8 + size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
}

size_t PngStream::read(std::uint8_t* into, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (standLeft_ > 0) {
            const size_t k = std::min(n - done, standLeft_);
            std::memcpy(into + done, stand_.data() + (stand_.size() - standLeft_), k);
            standLeft_ -= k;
            done += k;
            continue;
        }
        if (showing_ == 0 && !nextChunk())
            continue;  // passed over, and the stand-in queued
        const size_t k = fetch(at_, into + done, size_t(std::min<std::uint64_t>(n - done, showing_)));
        if (k == 0)
            break;
        at_ += k;
        showing_ -= k;
        done += k;
    }
    return done;
}

size_t PngStream::view(const std::uint8_t*& at, size_t n)
{
    for (;;) {
        if (standLeft_ > 0) {
            const size_t k = std::min(n, standLeft_);
            at = stand_.data() + (stand_.size() - standLeft_);
            standLeft_ -= k;
            return k;
        }
        if (showing_ != 0 || nextChunk())
            break;
    }
    const size_t want = size_t(std::min<std::uint64_t>(n, showing_));
    if (want == 0)
        return 0;
    if (at_ < bufferAt_ || at_ >= bufferAt_ + buffered_) {
        const bool onward = at_ == bufferAt_ + buffered_;
        buffered_ = src_.read(at_, buffer_.data(), onward ? readAhead : jumpRead);
        bufferAt_ = at_;
        if (buffered_ == 0)
            return 0;
    }
    const size_t from = size_t(at_ - bufferAt_), k = std::min(want, buffered_ - from);
    at = buffer_.data() + from;
    at_ += k;
    showing_ -= k;
    return k;
}

// At a chunk's start: shows it, or passes over it (and every one after it
// that is not to be shown). False when a stand-in is to be shown first.
bool PngStream::nextChunk()
{
    for (;;) {
        std::uint8_t head[8];
        if (fetch(at_, head, 8) < 8) {
            showing_ = toTheEnd;  // a cut header: the library finds the file ends
            return true;
        }
        const std::uint64_t length = bytes::be32(head);
        const std::uint8_t* type = head + 4;
        const bool named = std::all_of(type, type + 4, isLetter);
        if (shown(type) || !named || length > maxChunkLength) {
            showing_ = named && length <= maxChunkLength ? length + 12 : toTheEnd;
            shownLength_ = length;
            afterData_ = std::memcmp(type, "IDAT", 4) == 0;
            dataSeen_ = dataSeen_ || afterData_;
            return true;
        }
        cancel_.check();
        if (!dataSeen_ && ++passedOver_ > maxPassedOverChunks)
            throw DecodeError{"more than " + std::to_string(maxPassedOverChunks)
                              + " chunks this program does not use before the picture data"};
        at_ += length + 12;
        if (afterData_) {
            afterData_ = false;
            standLeft_ = stand_.size();
            return false;
        }
    }
}

// Bytes of the file at `at`, through the buffer.
size_t PngStream::fetch(std::uint64_t at, std::uint8_t* into, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (at < bufferAt_ || at >= bufferAt_ + buffered_) {
            const bool onward = at == bufferAt_ + buffered_;
            buffered_ = src_.read(at, buffer_.data(), onward ? readAhead : jumpRead);
            bufferAt_ = at;
            if (buffered_ == 0)
                break;
        }
        const size_t from = size_t(at - bufferAt_), k = std::min(n - done, buffered_ - from);
        std::memcpy(into + done, buffer_.data() + from, k);
        done += k;
        at += k;
    }
    return done;
}

}
