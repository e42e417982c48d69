// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/gif.h"

#include "formats.h"

#include "bytes.h"
#include "imaging/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imaging {

using namespace bytes;

namespace {

// Reads a GIF's bytes front to back through a small buffer.
class Stream {
public:
    explicit Stream(const ByteSource& src) : src_(src), buf_(1 << 16) {}
    std::uint8_t byte()
    {
        if (at_ == end_)
            fill();
        return buf_[at_++];
    }
    void skip(size_t n)
    {
        while (n > 0) {
            if (at_ == end_)
                fill();
            const size_t step = std::min(n, end_ - at_);
            at_ += step;
            n -= step;
        }
    }
    void bytes(std::uint8_t* into, size_t n)
    {
        while (n > 0) {
            if (at_ == end_)
                fill();
            const size_t step = std::min(n, end_ - at_);
            std::memcpy(into, buf_.data() + at_, step);
            at_ += step;
            into += step;
            n -= step;
        }
    }

private:
    void fill()
    {
        const size_t got = src_.read(offset_, buf_.data(), buf_.size());
        if (got == 0)
            throw DecodeError{"the file ends too soon"};
        offset_ += got;
        at_ = 0;
        end_ = got;
    }
    const ByteSource& src_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t offset_ = 0;
    size_t at_ = 0, end_ = 0;
};

std::vector<std::uint32_t> colourTable(Stream& in, int bits)
{
    std::vector<std::uint32_t> table(256, 0xff000000u);
    const size_t n = size_t(1) << (bits + 1);
    std::uint8_t rgb[768];
    in.bytes(rgb, n * 3);
    for (size_t i = 0; i < n; ++i)
        table[i] = 0xff000000u | std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return table;
}

void skipBlocks(Stream& in)
{
    while (const std::uint8_t n = in.byte())
        in.skip(n);
}

// Hands out the LZW code stream of a frame across its data sub-blocks. A
// sub-block is read whole, and its bits taken eight bytes at a time.
class CodeReader {
public:
    explicit CodeReader(Stream& in) : in_(in) {}
    // -1 once the frame's blocks end.
    int code(int width)
    {
        if (nbits_ < width && !refill(width))
            return -1;
        const int c = int(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        nbits_ -= width;
        return c;
    }
    void finish()
    {
        if (done_)
            return;
        skipBlocks(in_);
        done_ = true;
    }

private:
    // At least `width` bits held, unless the blocks end first.
    bool refill(int width)
    {
        while (nbits_ < width) {
            if (at_ == size_ && !nextBlock())
                return false;
            if (size_ - at_ >= 8) {
                // As many whole bytes as fit beside the bits held: 7 at most.
                std::uint64_t word = 0;
                std::memcpy(&word, block_ + at_, 8);
                static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the code stream's bits are taken low first");
                const int take = (63 - nbits_) / 8;
                bits_ |= (word & ((std::uint64_t(1) << (take * 8)) - 1)) << nbits_;
                at_ += size_t(take);
                nbits_ += take * 8;
            } else {
                bits_ |= std::uint64_t(block_[at_++]) << nbits_;
                nbits_ += 8;
            }
        }
        return true;
    }
    bool nextBlock()
    {
        if (done_)
            return false;
        size_ = in_.byte();
        at_ = 0;
        if (size_ == 0) {
            done_ = true;
            return false;
        }
        in_.bytes(block_, size_);
        return true;
    }

    Stream& in_;
    std::uint8_t block_[255 + 8] = {};  // a sub-block, and room for a word read past its end
    size_t at_ = 0, size_ = 0;
    std::uint64_t bits_ = 0;
    int nbits_ = 0;
    bool done_ = false;
};

// The first frame as its descriptor places it, and the part of it the screen shows.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int minSize = 8;
    std::vector<std::uint32_t> palette;   // 256 entries, the transparent one 0
    int shownWidth = 0, shownHeight = 0;  // columns and rows of it on the screen
    // Every pixel opaque and every row the screen's whole width: rows go to
    // the scaler's quicker path for opaque ones.
    bool wholeOpaqueRows = false;
};

constexpr int maxCodes = 4096;
// Bytes a string is copied by at a time, past its end where it is shorter:
// the buffers copied from and into have that much room after their ends.
constexpr int slack = 16;

// The strings of a frame's codes, each whole, from the single bytes of the
// roots on. A code's string is at most one byte longer than the code before it
// (the roots' are one byte), so a full table of them fits in strings of 1 to
// 4096 bytes: `capacity`, of which the pages no string reaches are never
// touched.
class Strings {
public:
    explicit Strings(int roots)
        : roots_(std::uint32_t(roots)), used_(roots_),
          // From calloc: zero pages of the system's, touched only as strings
          // reach them (zero, so that a copy's slack past a string reads no
          // unset byte).
          bytes_(static_cast<std::uint8_t*>(std::calloc(capacity + slack, 1)))
    {
        if (!bytes_)
            throw std::bad_alloc();
        for (std::uint32_t c = 0; c < roots_; ++c)
            bytes_[c] = std::uint8_t(c);
    }
    const std::uint8_t* at(std::uint32_t offset) const { return bytes_.get() + offset; }
    // A new string: the `length` bytes at `offset` and `byte` after them.
    // Where those bytes end the buffer, the new string shares them.
    std::uint32_t extend(std::uint32_t offset, std::uint16_t length, std::uint8_t byte)
    {
        if (offset + length != used_) {
            // Short strings, copied `slack` bytes at a time: a whole string
            // lies before used_, so a piece read never holds a byte this copy
            // has written but those past the string, which it writes again.
            std::uint8_t* to = bytes_.get() + used_;
            const std::uint8_t* from = bytes_.get() + offset;
            for (int i = 0; i < length; i += slack) {
                std::uint8_t piece[slack];
                std::memcpy(piece, from + i, slack);
                std::memcpy(to + i, piece, slack);
            }
            offset = used_;
            used_ += length;
        }
        bytes_[used_++] = byte;
        return offset;
    }
    // The table starts again: the roots alone.
    void clear() { used_ = roots_; }

private:
    static constexpr std::uint32_t capacity = 256 + std::uint32_t(maxCodes) * (maxCodes + 1) / 2;
    std::uint32_t roots_, used_;
    struct Free {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
};

// Clear codes beyond one for each pixel spelt that a frame's stream may hold.
constexpr std::uint64_t maxIdleClears = 4096;

// Decodes the frame's codes into `scaler` until its last row on the screen is
// done. Only what shows costs more than reading its codes: a string falling on
// columns past the screen's right edge is never spelled out, those columns never
// mapped nor added, and the rows past the bottom are not decoded at all.
void decodeGifFrame(Stream& in, const GifFrame& f, BoxScaler& scaler)
{
    const int w = f.width, h = f.height, clear = 1 << f.minSize, eoi = clear + 1;
    // Each code's string lies whole in `strings`, `length` bytes from `offset`,
    // so that a code is written out with one copy. A new code's string is its
    // prefix's with one byte more: where the prefix's string ends the buffer,
    // the byte is put after it and the two share it.
    Strings strings(clear);
    std::vector<std::uint32_t> offset(maxCodes);
    std::vector<std::uint16_t> length(maxCodes);
    for (int c = 0; c < clear; ++c) {
        offset[size_t(c)] = std::uint32_t(c);
        length[size_t(c)] = 1;
    }
    // Rows are held only as wide as they show, so no frame needs more than the screen's width.
    std::vector<std::uint8_t> row(size_t(f.shownWidth) + slack);
    std::vector<std::uint32_t> argb(size_t(f.shownWidth));
    int rowsLeft = f.shownHeight;  // rows on the screen still to come
    int x = 0, pass = 0, y = 0;
    static constexpr int passStart[] = {0, 4, 2, 1}, passStep[] = {8, 8, 4, 2};
    const auto emitRow = [&] {
        if (y < f.shownHeight) {
            for (int i = 0; i < f.shownWidth; ++i)
                argb[size_t(i)] = f.palette[row[size_t(i)]];
            if (f.wholeOpaqueRows)  // blue, green, red and a padding byte in memory
                scaler.addBgrRow(f.top + y, reinterpret_cast<const std::uint8_t*>(argb.data()), 4);
            else
                scaler.addRow(f.top + y, argb.data(), f.left, f.shownWidth);
            --rowsLeft;
        }
        if (f.interlaced) {
            y += passStep[pass];
            while (y >= h && pass < 3) {
                ++pass;
                y = passStart[pass];
            }
        } else {
            ++y;
        }
        x = 0;
    };
    // Writes code c's string at the current place, row after row; copied only
    // where a piece of it shows.
    const auto output = [&](int c) {
        const int n = length[size_t(c)];
        const std::uint8_t* s = strings.at(offset[size_t(c)]);
        // Most strings are short and fall within a row that shows: copied
        // whole, a fixed 16 bytes at a time, into the row's slack past its end.
        if (x + n <= f.shownWidth && x + n <= w && y < f.shownHeight) {
            for (int i = 0; i < n; i += slack)
                std::memcpy(row.data() + x + i, s + i, slack);
            x += n;
            if (x == w)
                emitRow();
            return;
        }
        int i = 0;
        while (i < n && rowsLeft > 0) {
            const int step = std::min(n - i, w - x);
            if (y < f.shownHeight && x < f.shownWidth)
                std::memcpy(row.data() + x, s + i, size_t(std::min(step, f.shownWidth - x)));
            x += step;
            i += step;
            if (x == w)
                emitRow();
        }
    };

    CodeReader codes(in);
    int width = f.minSize + 1, next = eoi + 1, previous = -1;
    // A clear code spells nothing, so a run of them makes no row, where the
    // cancel is read otherwise: it is read every few thousand codes too. No
    // encoder needs many more clears than pixels; a stream that has them is
    // cut off rather than read on to its end.
    std::uint64_t codesRead = 0, spelt = 0, clears = 0;
    while (rowsLeft > 0) {
        const int c = codes.code(width);
        if ((++codesRead & 4095) == 0)
            scaler.cancel().check();
        if (c < 0 || c == eoi)
            throw DecodeError{"the first frame's data is cut short"};
        if (c == clear) {
            if (++clears > spelt + maxIdleClears)
                throw DecodeError{"the first frame's data runs on with clear codes far past what its pixels need"};
            width = f.minSize + 1;
            next = eoi + 1;
            previous = -1;
            strings.clear();
            continue;
        }
        if (previous < 0) {
            if (c >= clear)
                throw DecodeError{"a code that is not in the table"};
            output(c);
            spelt += length[size_t(c)];
            previous = c;
            continue;
        }
        if (c > next || (c == next && next >= maxCodes))
            throw DecodeError{"a code that is not in the table"};
        if (next < maxCodes) {
            const int head = c == next ? previous : c;
            const std::uint8_t byte = *strings.at(offset[size_t(head)]);
            offset[size_t(next)] = strings.extend(offset[size_t(previous)], length[size_t(previous)], byte);
            length[size_t(next)] = std::uint16_t(length[size_t(previous)] + 1);
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        output(c);
        spelt += length[size_t(c)];
        previous = c;
    }
    // A frame decoded to its last row must end where its blocks say. One that
    // runs past the bottom of the screen is left at its last row there: the
    // codes of the rows below, whether its data is whole and its terminator
    // are not looked at. Nothing of them would show, and only the first frame
    // is read, so nothing after it is needed; walking them would cost reading
    // the whole file for a picture that may show one row of it.
    if (f.shownHeight == h)
        codes.finish();
}

}

GifInfo readGifInfo(const ByteSource& src)
{
    std::uint8_t h[10];
    readExactly(src, 0, h, sizeof h);
    if (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0)
        throw DecodeError{"not a GIF"};
    GifInfo info{int(le16(h + 6)), int(le16(h + 8))};
    if (info.width == 0 || info.height == 0)
        throw DecodeError{"no pixels"};
    return info;
}

void decodeGif(const ByteSource& src, BoxScaler& scaler)
{
    Stream in(src);
    in.skip(6);
    std::uint8_t lsd[7];
    in.bytes(lsd, 7);
    const int screenW = int(le16(lsd)), screenH = int(le16(lsd + 2));
    std::vector<std::uint32_t> global;
    if (lsd[4] & 0x80)
        global = colourTable(in, lsd[4] & 7);
    int transparent = -1;
    for (;;) {
        const std::uint8_t tag = in.byte();
        if (tag == 0x3B)
            throw DecodeError{"no frame"};
        if (tag == 0x21) {
            const std::uint8_t label = in.byte();
            if (label == 0xF9) {
                const std::uint8_t n = in.byte();
                // A zero length is the extension's terminator already.
                if (n == 0)
                    continue;
                std::uint8_t gce[255];
                in.bytes(gce, n);
                if (n >= 4)
                    transparent = (gce[0] & 1) ? gce[3] : -1;
            }
            skipBlocks(in);
            continue;
        }
        if (tag != 0x2C)
            throw DecodeError{"an unknown block"};
        break;
    }
    std::uint8_t d[9];
    in.bytes(d, 9);
    GifFrame f;
    f.left = int(le16(d));
    f.top = int(le16(d + 2));
    f.width = int(le16(d + 4));
    f.height = int(le16(d + 6));
    f.interlaced = d[8] & 0x40;
    f.palette = (d[8] & 0x80) ? colourTable(in, d[8] & 7) : global;
    if (f.palette.empty())
        f.palette.assign(256, 0xff000000u);
    if (transparent >= 0)
        f.palette[size_t(transparent)] = 0;
    if (f.width == 0 || f.height == 0)
        throw DecodeError{"an empty frame"};
    // The sides are 16-bit fields, so 65535 is the cap on each, and the row
    // buffers are no wider than the screen whatever the frame claims; the
    // pixel count is held against the same cap as the screen's.
    if (std::int64_t(f.width) * f.height > maxPicturePixels)
        throw DecodeError{"the first frame's dimensions are too large"};
    f.minSize = in.byte();
    if (f.minSize < 2 || f.minSize > 8)
        throw DecodeError{"a bad code size"};
    f.shownWidth = std::clamp(screenW - f.left, 0, f.width);
    f.shownHeight = std::clamp(screenH - f.top, 0, f.height);
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the byte order of the pixels");
    f.wholeOpaqueRows = transparent < 0 && f.left == 0 && f.shownWidth == screenW;
    // A frame wholly off the screen shows nothing: the screen stays as where
    // no frame covers it, and its codes are not read.
    if (f.shownWidth > 0 && f.shownHeight > 0)
        decodeGifFrame(in, f, scaler);
}

const FormatRow gifFormat{
    "gif", [](const QByteArray& head) { return beginsWith(head, "GIF87a", 6) || beginsWith(head, "GIF89a", 6); },
    [](const ByteSource& src) {
        const GifInfo gif = readGifInfo(src);
        return turnedHeader(gif.width, gif.height, QImageIOHandler::TransformationNone);
    },
    [](const ByteSource& src, const PictureHeader& header, DrawTarget& to) {
        decodeGif(src, to.feed(header.size.width(), header.size.height()));
    }};

}
