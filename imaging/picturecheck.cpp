// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/picturecheck.h"

#include "imaging/decode.h"
#include "imaging/picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imaging {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Reads the file from an offset on, front to back, through a fixed buffer.
class Walk {
public:
    Walk(const ByteSource& src, std::uint64_t from)
        : src_(src), next_(from), buf_(size_t(std::min<std::uint64_t>(bmpCheckChunk, src.size() - from)))
    {
    }
    // False at the end of the file.
    bool byte(std::uint8_t& b)
    {
        if (at_ == end_ && !fill())
            return false;
        b = buf_[at_++];
        return true;
    }
    bool skip(size_t n)
    {
        while (n > 0) {
            if (at_ == end_ && !fill())
                return false;
            const size_t step = std::min(n, end_ - at_);
            at_ += step;
            n -= step;
        }
        return true;
    }
    // Bytes walked past so far.
    std::uint64_t walked() const { return walked_ + at_; }

private:
    bool fill()
    {
        if (buf_.empty())
            return false;
        const size_t got = src_.read(next_, buf_.data(), buf_.size());
        walked_ += end_;
        next_ += got;
        at_ = 0;
        end_ = got;
        return got > 0;
    }
    const ByteSource& src_;
    std::uint64_t next_, walked_ = 0;
    std::vector<std::uint8_t> buf_;
    size_t at_ = 0, end_ = 0;
};

// Walks run-length coded rows, keeping the place the stock reader would draw
// at, until the end-of-bitmap mark or the picture's last pixel: what follows
// is never read, by it or by us.
std::string rleDefect(Walk& in, std::uint64_t width, std::uint64_t height, bool fourBit)
{
    // A picture needs at most four bytes a pixel (a skip of one) and four a
    // row (a skip to the next one); rows longer than that go nowhere: a run
    // past the right edge adds nothing.
    const std::uint64_t budget = 4 * width * height + 4 * height + 16;
    std::uint64_t x = 0, row = 0;
    const auto forward = [&](std::uint64_t n) { x = std::min(width, x + n); };
    std::uint8_t count = 0, value = 0;
    while (in.byte(count) && in.byte(value)) {
        if (count > 0) {
            forward(count);
        } else if (value == 0) {
            ++row;
            x = 0;
        } else if (value == 1) {
            return {};
        } else if (value == 2) {
            std::uint8_t dx = 0, dy = 0;
            if (!in.byte(dx) || !in.byte(dy))
                break;
            forward(dx);
            row += dy;
        } else {
            const size_t bytes = fourBit ? (size_t(value) + 1) / 2 : value;
            if (!in.skip(bytes + (bytes & 1)))
                break;
            forward(value);
        }
        if (row >= height || (row + 1 == height && x == width))
            return {};
        if (in.walked() > budget)
            return "the compressed rows run on past the picture's pixels";
    }
    return "the compressed rows end before the end-of-picture mark";
}

}

std::string bmpDefect(const ByteSource& file)
{
    std::uint8_t h[34] = {};
    const size_t got = file.read(0, h, sizeof h);
    if (got < 26)
        return "the header is cut short";
    const std::uint32_t offset = le32(h + 10);
    const std::uint32_t header = le32(h + 14);
    // 64 bits, so that no product below can overflow.
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0;
    if (header == 12) {
        width = le16(h + 18);
        height = std::int16_t(le16(h + 20));
        bpp = le16(h + 24);
    } else if (header >= 40 && got >= 34) {
        width = std::int32_t(le32(h + 18));
        height = std::int32_t(le32(h + 22));
        bpp = le16(h + 28);
        compression = le32(h + 30);
    } else {
        return "the header is cut short";
    }
    if (width <= 0 || height == 0)
        return "no pixels";
    height = std::abs(height);
    if (width > maxBmpSide || height > maxBmpSide || width * height > maxPicturePixels)
        return "dimensions too large";
    if (offset < 14 + std::uint64_t(header) || offset > file.size())
        return "the pixel data lies outside the file";
    const std::uint64_t w = std::uint64_t(width), rows = std::uint64_t(height), data = file.size() - offset;
    switch (compression) {
    case 0:  // plain rows
    case 3:  // rows with bit fields
    case 6: {
        // At most 2^25 pixels of 65535 bits: 2^41 bytes, far inside 64 bits.
        const std::uint64_t stride = (w * bpp + 31) / 32 * 4;
        if (stride > 0 && rows > data / stride)
            return "the rows end before the picture does";
        return {};
    }
    case 1:
    case 2: {
        Walk in(file, offset);
        return rleDefect(in, w, rows, compression == 2);
    }
    default: return {};
    }
}

}
