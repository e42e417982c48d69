// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tiffjpeg.h"

#include "imaging/tiff.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Walks the markers of a JPEG strip or tile without decoding it, so that one past the budgets is
// refused before libjpeg spends memory on it. checkJpegScans reads pieces from the source and
// hands them to feed, a state machine that keeps its place between calls, so a marker or segment
// may be split across pieces. From a marker's second byte, code picks the next state. At a
// segment's end segmentRead judges the frame or scan, and may end the walk there.
bool isFrame(std::uint8_t m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }
bool isProgressive(std::uint8_t m) { return m == 0xc2 || m == 0xc6 || m == 0xca || m == 0xce; }

}

bool JpegScans::feed(const std::uint8_t* p, std::size_t n)
{
    const std::uint8_t* const end = p + n;
    while (p < end && state_ != State::Done) {
        switch (state_) {
        case State::Marker:
            // Bytes between segments are libjpeg's to complain of.
            if (*p++ == 0xff)
                state_ = State::Code;
            break;
        case State::Code: code(*p++); break;
        case State::Length:
            // The length is big-endian and taken a byte at a time, as its two bytes may come in
            // different calls: 0x00 then 0x11 gives 17.
            length_ = length_ << 8 | *p++;
            if (++lengthBytes_ == 2) {
                // A segment's length counts its own two bytes, so at_ does too.
                at_ = 2;
                state_ = State::Payload;
                if (length_ < 2)
                    state_ = State::Done;  // libjpeg refuses it
                else if (length_ == 2)
                    segmentRead();
            }
            break;
        case State::Payload: {
            // What is kept of a segment: the frame's component count, the scan's.
            const std::uint32_t want = marker_ == 0xda ? 2 : isFrame(marker_) ? 7 : 0;
            // A scan's component count follows the length, at 2; a frame's comes after a byte of
            // precision and two each of height and width, at 7. For other segments want is 0,
            // which at_ never equals here.
            if (at_ == want)
                (marker_ == 0xda ? scanComponents_ : components_) = *p;
            // Stops at the wanted byte first, so that the next turn of the loop starts on it;
            // after that the rest is skipped.
            const std::uint32_t stop = want > at_ ? want : length_;
            const std::size_t k = std::min<std::size_t>(std::size_t(end - p), stop - at_);
            p += k;
            at_ += std::uint32_t(k);
            if (at_ >= length_)
                segmentRead();
            break;
        }
        case State::Entropy: {
            const void* ff = std::memchr(p, 0xff, std::size_t(end - p));
            p = ff ? static_cast<const std::uint8_t*>(ff) + 1 : end;
            if (ff)
                state_ = State::EntropyFF;
            break;
        }
        case State::EntropyFF: {
            const std::uint8_t b = *p++;
            // A stuffed zero, a restart or fill stay in the scan's data.
            if (b == 0 || (b >= 0xd0 && b <= 0xd7))
                state_ = State::Entropy;
            else if (b != 0xff)
                code(b);
            break;
        }
        case State::Done: break;
        }
    }
    return state_ != State::Done;
}

// Shared by Code and EntropyFF. Fill leaves the state as it is, and the markers that have no
// length go straight back to looking for the next one.
void JpegScans::code(std::uint8_t b)
{
    if (b == 0xff)
        return;  // fill
    if (b == 0xd8 || b == 0x01 || (b >= 0xd0 && b <= 0xd7)) {
        state_ = State::Marker;
        return;
    }
    if (b == 0xd9) {
        state_ = State::Done;
        return;
    }
    marker_ = b;
    length_ = lengthBytes_ = 0;
    state_ = State::Length;
}

void JpegScans::segmentRead()
{
    state_ = State::Marker;
    if (isFrame(marker_)) {
        // libtiff says the pixels of one cannot be trusted only once it has
        // decoded every scan: it is refused before.
        if (isProgressive(marker_))
            throw DecodeError{"a JPEG strip or tile in progressive mode, which this program does not read"};
        return;
    }
    if (marker_ != 0xda)
        return;
    static_assert(maxTiffJpegCoefficients == std::uint64_t(16) << 20 && maxTiffJpegScanPasses == 16,
                  "the messages below name the budgets");
    // Settled at the first scan only: one component of three means buffered, three of three not.
    // With no frame read yet components_ is 0, which no count is below, so the walk ends.
    if (!scanned_)
        buffered_ = scanComponents_ < components_;
    scanned_ = true;
    if (!buffered_) {
        state_ = State::Done;
        return;
    }
    // Two bytes for each coefficient, one coefficient for each sample: with three components about
    // 2.8 million pixels reach the limit.
    if (pixels_ * std::max<std::uint32_t>(components_, 1) * 2 > maxTiffJpegCoefficients)
        throw DecodeError{"too large: a JPEG strip or tile of it in several scans would take more than 16 MB"};
    // Counts components, not scans: three components allow 48, be it 48 scans of one or 16 of all
    // three.
    passes_ += scanComponents_;
    if (passes_ > std::uint64_t(maxTiffJpegScanPasses) * std::max<std::uint32_t>(components_, 1))
        throw DecodeError{"too many JPEG scans: more than 16 over each of its components"};
    // Replaces the Marker set above, since coded data follows a scan's header, not another
    // segment.
    state_ = State::Entropy;
}

void checkJpegScans(const ByteSource& src, std::uint64_t offset, std::uint64_t bytes, JpegScans& scans)
{
    // The frame comes in the first few hundred bytes; a strip held whole is read on in larger pieces.
    std::vector<std::uint8_t> piece(std::size_t(4) << 10);
    for (std::uint64_t at = offset, end = offset + bytes; at < end;) {
        const std::size_t got
            = src.read(at, piece.data(), std::size_t(std::min<std::uint64_t>(piece.size(), end - at)));
        // Running out of bytes ends the check without an error.
        if (got == 0 || !scans.feed(piece.data(), got))
            return;
        at += got;
        piece.resize(std::size_t(64) << 10);
    }
}

}
