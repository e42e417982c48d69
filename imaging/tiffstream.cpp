// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "tiffstream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <tiffio.h>
#include <zlib.h>

namespace imaging {

namespace {

constexpr size_t pieceBytes = size_t(64) << 10;  // read from the file at a time
// Bytes past the row a codec may write, and later writes overwrite.
constexpr size_t rowSlack = 16;

[[noreturn]] void stopsShort() { throw DecodeError{"the picture data stops short"}; }
[[noreturn]] void damaged() { throw DecodeError{"the picture data is damaged"}; }

// Undoes horizontal differencing of pixels of `Step` 8-bit samples, the
// running sums kept apart so that they stay in registers.
template <size_t Step>
void addUp(std::uint8_t* row, size_t bytes)
{
    std::uint8_t sum[Step];
    std::memcpy(sum, row, Step);
    for (size_t i = Step; i + Step <= bytes; i += Step)
        for (size_t k = 0; k < Step; ++k)
            row[i + k] = sum[k] = std::uint8_t(sum[k] + row[i + k]);
}

}

// The strip's bytes as stored, a piece at a time.
class StripStream::Input {
public:
    Input(const ByteSource& src, std::uint64_t offset, std::uint64_t bytes, bool reversed)
        : src_(src), at_(offset), end_(offset + bytes), reversed_(reversed), piece_(pieceBytes)
    {
    }
    // The next piece; false at the end of the strip.
    bool refill()
    {
        if (at_ >= end_)
            return false;
        const size_t want = size_t(std::min<std::uint64_t>(piece_.size(), end_ - at_));
        size_ = src_.read(at_, piece_.data(), want);
        if (size_ == 0)
            stopsShort();
        at_ += size_;
        next_ = 0;
        if (reversed_)
            TIFFReverseBits(piece_.data(), tmsize_t(size_));
        return true;
    }
    // The bytes of the piece not yet taken.
    std::uint8_t* data() { return piece_.data() + next_; }
    size_t left() const { return size_ - next_; }
    void take(size_t n) { next_ += n; }
    // One byte; false at the end of the strip.
    bool byte(std::uint8_t& b)
    {
        if (left() == 0 && !refill())
            return false;
        b = piece_[next_++];
        return true;
    }

private:
    const ByteSource& src_;
    std::uint64_t at_, end_;
    bool reversed_;
    std::vector<std::uint8_t> piece_;
    size_t size_ = 0, next_ = 0;
};

// Fills exactly the bytes asked for, or throws; it may write up to rowSlack
// bytes past them.
class StripStream::Codec {
public:
    virtual ~Codec() = default;
    virtual void fill(std::uint8_t* out, size_t n) = 0;
};

namespace {

class Inflate final : public StripStream::Codec {
public:
    explicit Inflate(StripStream::Input& in) : in_(in)
    {
        if (inflateInit(&z_) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflate() override { inflateEnd(&z_); }
    void fill(std::uint8_t* out, size_t n) override
    {
        z_.next_out = out;
        z_.avail_out = uInt(n);  // a row is at most a few megabytes
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                in_.take(in_.left());
                if (!in_.refill())
                    stopsShort();
                z_.next_in = in_.data();
                z_.avail_in = uInt(in_.left());
            }
            switch (inflate(&z_, Z_NO_FLUSH)) {
            case Z_OK:
            case Z_BUF_ERROR: break;  // more input wanted
            case Z_STREAM_END:
                if (z_.avail_out > 0)
                    stopsShort();
                break;
            case Z_MEM_ERROR: throw std::bad_alloc();
            default: damaged();
            }
        }
    }

private:
    StripStream::Input& in_;
    z_stream z_{};
};

// Runs of one byte and runs of bytes as they are, each after a count byte.
// A run is read on across the ends of rows, as libtiff reads a whole strip.
class PackBits final : public StripStream::Codec {
public:
    explicit PackBits(StripStream::Input& in) : in_(in) {}
    void fill(std::uint8_t* out, size_t n) override
    {
        while (n > 0) {
            if (copy_ > 0) {
                if (in_.left() == 0 && !in_.refill())
                    stopsShort();
                const size_t k = std::min({copy_, n, in_.left()});
                std::memcpy(out, in_.data(), k);
                in_.take(k);
                copy_ -= k;
                out += k;
                n -= k;
            } else if (repeat_ > 0) {
                const size_t k = std::min(repeat_, n);
                std::memset(out, value_, k);
                repeat_ -= k;
                out += k;
                n -= k;
            } else {
                std::uint8_t count = 0;
                if (!in_.byte(count))
                    stopsShort();
                if (count < 128)
                    copy_ = size_t(count) + 1;
                else if (count > 128) {
                    if (!in_.byte(value_))
                        stopsShort();
                    repeat_ = 257 - size_t(count);
                }  // 128 is no run at all
            }
        }
    }

private:
    StripStream::Input& in_;
    size_t copy_ = 0, repeat_ = 0;
    std::uint8_t value_ = 0;
};

// TIFF's LZW: codes most significant bit first, from 9 bits up to 12, one
// bit wider a code early (when the next free code is one short of the
// width's last), as the writers since the first TIFF readers do it.
class Lzw final : public StripStream::Codec {
public:
    explicit Lzw(StripStream::Input& in) : in_(in)
    {
        for (unsigned c = 0; c < 256; ++c) {
            table_[c] = {0, 1, std::uint8_t(c), std::uint8_t(c)};
            short_[c][0] = std::uint8_t(c);
        }
    }
    void fill(std::uint8_t* out, size_t n) override
    {
        if (pending_ > 0) {
            const size_t k = std::min(pending_, n);
            std::memcpy(out, string_.data() + string_.size() - pending_, k);
            pending_ -= k;
            out += k;
            n -= k;
        }
        while (n > 0) {
            const unsigned c = decodeOne();
            const size_t length = table_[c].length;
            if (length <= n) {
                if (length <= shortBytes)
                    std::memcpy(out, short_[c].data(), shortBytes);
                else
                    spell(c, out + length);
                out += length;
                n -= length;
            } else {
                // The rest of the string begins the next row.
                spell(c, string_.data() + string_.size());
                std::memcpy(out, string_.data() + string_.size() - length, n);
                pending_ = length - n;
                n = 0;
            }
        }
    }

private:
    static constexpr unsigned clear = 256, endOfData = 257, firstFree = 258, maxCodes = 4096;
    // libtiff goes on adding codes no 12-bit code can name until its table
    // of this many ends, and refuses data that goes further without a clear.
    static constexpr unsigned tableEnd = maxCodes + 1024 - 1;

    // A code's bytes are those of the code before it and one more: those of
    // up to this many are kept whole, made with one copy and written out with
    // another, where spelling them out from the table goes a byte at a time.
    static constexpr size_t shortBytes = rowSlack;

    struct Entry {
        std::uint16_t prefix, length;
        std::uint8_t last, first;
    };

    // The next piece of the strip into the bit reader's reach; false at its end.
    bool more()
    {
        if (in_.left() == 0 && !in_.refill())
            return false;
        next_ = in_.data();
        end_ = next_ + in_.left();
        in_.take(in_.left());
        return true;
    }

    // The next code; the end of the data where the strip runs out first.
    unsigned code()
    {
        while (bits_ < width_) {
            if (next_ == end_ && !more())
                return endOfData;
            while (bits_ <= 56 && next_ != end_) {
                buffer_ = buffer_ << 8 | *next_++;
                bits_ += 8;
            }
        }
        bits_ -= width_;
        return unsigned(buffer_ >> bits_) & ((1u << width_) - 1);
    }

    // The next code that stands for bytes, its entry in the table made.
    unsigned decodeOne()
    {
        unsigned c = code();
        if (c == clear) {
            free_ = firstFree;
            width_ = 9;
            do
                c = code();
            while (c == clear);
            cleared_ = true;
            if (c == endOfData)
                stopsShort();
            if (c > clear)
                damaged();
            previous_ = c;
            return c;
        }
        if (c == endOfData)
            stopsShort();
        // The data starts with a clear; a code past the next free one names nothing.
        if (!cleared_ || c > free_ || free_ >= tableEnd)
            damaged();
        if (free_ < maxCodes) {
            const Entry& p = table_[previous_];
            // The code just coming, when it is the one being made, ends in its own first byte.
            const std::uint8_t last = c < free_ ? table_[c].first : p.first;
            Entry& e = table_[free_];
            e.prefix = std::uint16_t(previous_);
            e.length = std::uint16_t(p.length + 1);
            e.last = last;
            e.first = p.first;
            if (p.length < shortBytes) {
                short_[free_] = short_[previous_];
                short_[free_][p.length] = last;
            }
        }
        ++free_;
        if (free_ >= (1u << width_) - 1 && width_ < 12)
            ++width_;
        previous_ = c;
        return c;
    }

    // Spells out code c backwards from `end`.
    void spell(unsigned c, std::uint8_t* end) const
    {
        for (std::uint8_t* const first = end - table_[c].length; end != first; c = table_[c].prefix)
            *--end = table_[c].last;
    }

    StripStream::Input& in_;
    std::array<Entry, maxCodes> table_{};
    alignas(16) std::array<std::array<std::uint8_t, shortBytes>, maxCodes> short_{};
    std::array<std::uint8_t, maxCodes> string_{};  // no string is longer than the table
    size_t pending_ = 0;                           // bytes of string_'s end not yet handed out
    const std::uint8_t* next_ = nullptr;           // the bytes of the piece not yet read
    const std::uint8_t* end_ = nullptr;
    unsigned free_ = firstFree, width_ = 9, previous_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned bits_ = 0;
    bool cleared_ = false;
};

}

bool StripStream::reads(std::uint16_t compression)
{
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE
        || compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
}

StripStream::StripStream(const ByteSource& src, std::uint64_t offset, std::uint64_t bytes, const StripFormat& format)
    : format_(format), input_(std::make_unique<Input>(src, offset, bytes, format.reversedBits)),
      row_(format.rowBytes + rowSlack)
{
    switch (format.compression) {
    case COMPRESSION_LZW: {
        // Old-style LZW (its codes least significant bit first) starts 0, then an odd byte.
        std::uint8_t head[2] = {};
        if (input_->refill() && input_->left() >= 2) {
            std::memcpy(head, input_->data(), 2);
            if (head[0] == 0 && (head[1] & 1))
                throw DecodeError{"an old kind of LZW compression, which this program does not read"};
        }
        codec_ = std::make_unique<Lzw>(*input_);
        break;
    }
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: codec_ = std::make_unique<Inflate>(*input_); break;
    case COMPRESSION_PACKBITS: codec_ = std::make_unique<PackBits>(*input_); break;
    default: throw DecodeError{"a compression this program does not stream"};
    }
}

StripStream::~StripStream() = default;

const std::uint8_t* StripStream::next()
{
    std::uint8_t* row = row_.data();
    codec_->fill(row, format_.rowBytes);
    const size_t step = size_t(format_.step);
    if (format_.sampleBytes == 2) {
        auto* w = reinterpret_cast<std::uint16_t*>(row);
        const size_t n = format_.rowBytes / 2;
        if (format_.swapBytes)
            TIFFSwabArrayOfShort(w, tmsize_t(n));
        if (format_.predictor)
            for (size_t i = step; i < n; ++i)
                w[i] = std::uint16_t(w[i] + w[i - step]);
    } else if (format_.sampleBytes == 4 && format_.swapBytes) {
        TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t*>(row), tmsize_t(format_.rowBytes / 4));
    } else if (format_.sampleBytes == 8 && format_.swapBytes) {
        TIFFSwabArrayOfDouble(reinterpret_cast<double*>(row), tmsize_t(format_.rowBytes / 8));
    } else if (format_.predictor) {
        if (step == 3)
            addUp<3>(row, format_.rowBytes);
        else if (step == 4)
            addUp<4>(row, format_.rowBytes);
        else
            for (size_t i = step; i < format_.rowBytes; ++i)
                row[i] = std::uint8_t(row[i] + row[i - step]);
    }
    return row;
}

}
