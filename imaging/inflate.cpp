// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "inflate.h"

#include "imaging/source.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace imaging {

namespace {

[[noreturn]] void damaged() { throw DecodeError{"the picture data is damaged"}; }

}

// Left uninitialised but for what the library sets: its 64 KB of look-back
// buffer is touched only where it is used.
Inflate::Inflate() : state_(new inflate_state)
{
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
}

Inflate::~Inflate() = default;

// As zlib reads it: deflate, a window of at most 32 KB, the check bits
// right, and no preset dictionary, which a PNG cannot give.
void Inflate::checkHeader(const std::uint8_t* in, size_t n)
{
    for (size_t i = 0; i < n && headSeen_ < 2; ++i)
        head_[headSeen_++] = in[i];
    if (headSeen_ < 2)
        return;
    const unsigned cmf = head_[0], flg = head_[1];
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0)
        damaged();
}

void Inflate::give(const std::uint8_t* in, size_t n)
{
    if (headSeen_ < 2)
        checkHeader(in, n);
    state_->next_in = const_cast<std::uint8_t*>(in);
    state_->avail_in = std::uint32_t(n);
}

size_t Inflate::left() const { return state_->avail_in; }

bool Inflate::ended() const { return state_->block_state == ISAL_BLOCK_FINISH; }

size_t Inflate::take(std::uint8_t* out, size_t n)
{
    inflate_state& s = *state_;
    size_t done = 0;
    while (done < n && !ended()) {
        const size_t ask = std::min<size_t>(n - done, std::uint32_t(-1));
        s.next_out = out + done;
        s.avail_out = std::uint32_t(ask);
        const std::uint32_t before = s.avail_in;
        if (isal_inflate(&s) != ISAL_DECOMP_OK)
            damaged();
        const size_t made = ask - s.avail_out;
        done += made;
        if (made == 0 && s.avail_in == before)
            break;  // wants more input
    }
    return done;
}

}
