// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/bitmap.h"

#include "bytes.h"
#include "formats.h"
#include "imaging/picture.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace imaging {

using namespace bytes;

BmpInfo readBmpInfo(const ByteSource& src)
{
    std::uint8_t h[14 + 124] = {};
    const size_t got = src.read(0, h, sizeof h);
    if (got < 26 || h[0] != 'B' || h[1] != 'M')
        throw DecodeError{"not a bitmap"};
    BmpInfo info;
    info.dataOffset = le32(h + 10);
    const std::uint32_t headerSize = le32(h + 14);
    if (headerSize == 12) {
        info.width = int(le16(h + 18));
        info.height = int(std::int16_t(le16(h + 20)));
        info.bpp = int(le16(h + 24));
    } else if (headerSize >= 40 && headerSize <= 124 && got >= 14 + 40) {
        info.width = std::int32_t(le32(h + 18));
        info.height = std::int32_t(le32(h + 22));
        info.bpp = int(le16(h + 28));
        info.compression = le32(h + 30);
    } else {
        throw DecodeError{"unknown bitmap header"};
    }
    if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN)
        throw DecodeError{"no pixels"};
    info.topDown = info.height < 0;
    info.height = std::abs(info.height);
    if (info.width > maxBmpSide || info.height > maxBmpSide)
        throw DecodeError{"dimensions too large"};

    std::uint32_t paletteAt = 14 + headerSize;
    if (info.compression == 3 || info.compression == 6) {
        std::uint8_t m[16] = {};
        const bool inHeader = headerSize >= 52;
        const std::uint32_t at = 14 + 40;
        readExactly(src, at, m, info.compression == 6 || headerSize >= 56 ? 16 : 12);
        for (int i = 0; i < 3; ++i)
            info.masks[i] = le32(m + 4 * i);
        if (info.compression == 6 || headerSize >= 56)
            info.masks[3] = le32(m + 12);
        if (!inHeader)
            paletteAt += info.compression == 6 ? 16 : 12;
    } else if (info.compression == 0 && (info.bpp == 16 || info.bpp == 32)) {
        info.masks[0] = info.bpp == 16 ? 0x7c00 : 0xff0000;
        info.masks[1] = info.bpp == 16 ? 0x03e0 : 0x00ff00;
        info.masks[2] = info.bpp == 16 ? 0x001f : 0x0000ff;
    }
    if (info.bpp <= 8) {
        const std::uint32_t used = headerSize >= 40 ? le32(h + 46) : 0;
        const std::uint32_t count = used == 0 || used > (1u << info.bpp) ? 1u << info.bpp : used;
        const int entry = headerSize == 12 ? 3 : 4;
        std::vector<std::uint8_t> raw(size_t(count) * size_t(entry));
        const size_t n = src.read(paletteAt, raw.data(), raw.size()) / size_t(entry);
        info.palette.assign(size_t(1) << info.bpp, 0xff000000u);
        for (size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = raw.data() + i * size_t(entry);
            info.palette[i] = 0xff000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
        }
    }
    if (info.compression == 1 || info.compression == 2) {
        // Run-length codes are made for 8 and 4 bits a pixel (at another depth
        // their indices would run past the palette) and for rows stored
        // bottom-up, as their jumps go up.
        if (info.bpp != (info.compression == 1 ? 8 : 4))
            throw DecodeError{"run-length coding at a depth it is not made for"};
        if (info.topDown)
            throw DecodeError{"run-length coded rows stored top-down"};
        if (info.dataOffset < 14 + headerSize || info.dataOffset >= src.size())
            throw DecodeError{"the compressed rows end before the end-of-picture mark"};
        info.streamable = true;
        return info;
    }
    const bool plain = info.compression == 0
        && (info.bpp == 1 || info.bpp == 4 || info.bpp == 8 || info.bpp == 16 || info.bpp == 24 || info.bpp == 32);
    const bool fields = (info.compression == 3 || info.compression == 6) && (info.bpp == 16 || info.bpp == 32)
        && info.masks[0] && info.masks[1] && info.masks[2];
    info.streamable = plain || fields;
    // At most 2^25 pixels of 65535 bits: a row of 2^38 bytes, far inside 64 bits.
    const std::uint64_t stride = (std::uint64_t(info.width) * std::uint64_t(info.bpp) + 31) / 32 * 4;
    if (info.streamable) {
        if (info.dataOffset < 14 + headerSize || info.dataOffset + stride * std::uint64_t(info.height) > src.size())
            throw DecodeError{"the rows end before the picture does"};
    } else if (info.compression == 0 || info.compression == 3 || info.compression == 6) {
        // Rows of the rarer depths go to Qt's reader, which shows black where
        // they run out: a file cut short is refused here instead.
        if (info.dataOffset < 14 + headerSize || info.dataOffset > src.size())
            throw DecodeError{"the pixel data lies outside the file"};
        if (stride > 0 && std::uint64_t(info.height) > (src.size() - info.dataOffset) / stride)
            throw DecodeError{"the rows end before the picture does"};
    }
    return info;
}

namespace {

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    // Each value scaled, worked out once per picture for fields of up to 16
    // bits: a division a pixel costs more than all else the row decoder does.
    std::vector<std::uint8_t> table;
    explicit Field(std::uint32_t m) : mask(m)
    {
        if (!m)
            return;
        shift = std::countr_zero(m);
        max = m >> shift;
        if (max <= 0xffff) {
            table.resize(size_t(max) + 1);
            for (std::uint32_t v = 0; v <= max; ++v)
                table[v] = std::uint8_t(scaled(v));
        }
    }
    std::uint32_t value8(std::uint32_t px) const
    {
        if (!mask)
            return 255;
        const std::uint32_t v = (px & mask) >> shift;
        return table.empty() ? scaled(v) : table[v];
    }

private:
    std::uint32_t scaled(std::uint32_t v) const { return std::uint32_t((std::uint64_t(v) * 255 + max / 2) / max); }
};

// Premultiplied, as the scaler averages; rounded, as truncating darkens.
inline std::uint32_t premultiplied(std::uint32_t c, std::uint32_t alpha) { return (c * alpha + 127) / 255; }

// Pixels turned to ARGB for the scaler at a time: a fixed piece, so that no
// buffer grows with the width.
constexpr int bmpPiecePixels = 4096;

// Turns a bitmap's stored pixels into premultiplied ARGB.
class BmpPixels {
public:
    explicit BmpPixels(const BmpInfo& info)
        : info_(info), r_(info.masks[0]), g_(info.masks[1]), b_(info.masks[2]), a_(info.masks[3])
    {
        // Sixteen bits make only 65536 values: each is worked out once, so a
        // pixel costs one look-up.
        if (info.bpp == 16) {
            lut16_.resize(size_t(1) << 16);
            for (std::uint32_t v = 0; v < lut16_.size(); ++v)
                lut16_[v] = fromFields(v);
        }
    }

    // n pixels from `bytes`, which begins on a byte boundary.
    void convert(const std::uint8_t* bytes, int n, std::uint32_t* out) const
    {
        const std::uint32_t* palette = info_.palette.data();
        switch (info_.bpp) {
        case 1:
            for (int x = 0; x < n; ++x)
                out[x] = palette[bytes[x >> 3] >> (7 - (x & 7)) & 1];
            return;
        case 4:
            for (int x = 0; x < n; ++x)
                out[x] = palette[bytes[x >> 1] >> ((x & 1) ? 0 : 4) & 15];
            return;
        case 8:
            for (int x = 0; x < n; ++x)
                out[x] = palette[bytes[x]];
            return;
        case 16:
            for (int x = 0; x < n; ++x)
                out[x] = lut16_[le16(bytes + 2 * x)];
            return;
        }
        const int step = info_.bpp / 8;
        if (info_.compression == 0) {
            // Blue, green, red; a 32-bit pixel's fourth byte is not alpha.
            for (int x = 0; x < n; ++x, bytes += step)
                out[x] = 0xff000000u | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[0];
            return;
        }
        fields32(bytes, n, out);
    }

private:
    std::uint32_t fromFields(std::uint32_t v) const
    {
        const std::uint32_t al = a_.value8(v);
        return al << 24 | premultiplied(r_.value8(v), al) << 16 | premultiplied(g_.value8(v), al) << 8
            | premultiplied(b_.value8(v), al);
    }

    // Thirty-two-bit pixels: three or four table look-ups each, where every
    // field has a table (it is 16 bits wide or less, as in any real file).
    void fields32(const std::uint8_t* bytes, int n, std::uint32_t* out) const
    {
        if (byteFields(bytes, n, out))
            return;
        const bool alpha = a_.mask != 0;
        if (r_.table.empty() || g_.table.empty() || b_.table.empty() || (alpha && a_.table.empty())) {
            for (int x = 0; x < n; ++x)
                out[x] = fromFields(le32(bytes + 4 * x));
            return;
        }
        const std::uint8_t *tr = r_.table.data(), *tg = g_.table.data(), *tb = b_.table.data();
        const std::uint32_t mr = r_.mask, mg = g_.mask, mb = b_.mask;
        const int sr = r_.shift, sg = g_.shift, sb = b_.shift;
        if (!alpha) {
            for (int x = 0; x < n; ++x) {
                const std::uint32_t v = le32(bytes + 4 * x);
                out[x] = 0xff000000u | std::uint32_t(tr[(v & mr) >> sr]) << 16 | std::uint32_t(tg[(v & mg) >> sg]) << 8
                    | tb[(v & mb) >> sb];
            }
            return;
        }
        const std::uint8_t* ta = a_.table.data();
        const std::uint32_t ma = a_.mask;
        const int sa = a_.shift;
        for (int x = 0; x < n; ++x) {
            const std::uint32_t v = le32(bytes + 4 * x), al = ta[(v & ma) >> sa];
            out[x] = al << 24 | premultiplied(tr[(v & mr) >> sr], al) << 16 | premultiplied(tg[(v & mg) >> sg], al) << 8
                | premultiplied(tb[(v & mb) >> sb], al);
        }
    }

    // Fields that are whole bytes, as nearly every 32-bit file has: taken as
    // they lie, without shifts.
    bool byteFields(const std::uint8_t* bytes, int n, std::uint32_t* out) const
    {
        const auto byteOf = [](const Field& f) { return f.max == 255 && f.shift % 8 == 0 ? f.shift / 8 : -1; };
        const int r = byteOf(r_), g = byteOf(g_), b = byteOf(b_), a = a_.mask ? byteOf(a_) : 4;
        if (r < 0 || g < 0 || b < 0 || a < 0)
            return false;
        if (a == 4) {
            for (int x = 0; x < n; ++x, bytes += 4)
                out[x] = 0xff000000u | std::uint32_t(bytes[r]) << 16 | std::uint32_t(bytes[g]) << 8 | bytes[b];
            return true;
        }
        for (int x = 0; x < n; ++x, bytes += 4) {
            const std::uint32_t al = bytes[a];
            out[x] = al << 24 | premultiplied(bytes[r], al) << 16 | premultiplied(bytes[g], al) << 8
                | premultiplied(bytes[b], al);
        }
        return true;
    }

    const BmpInfo& info_;
    Field r_, g_, b_, a_;
    std::vector<std::uint32_t> lut16_;
};

// Hands a bitmap's rows, whole or in pieces of whole pixels, to the scaler.
class BmpRows {
public:
    BmpRows(const BmpInfo& info, BoxScaler& scaler) : info_(info), scaler_(scaler), pixels_(info) {}

    // n pixels of source row y from column x0, stored from `bytes` on.
    void add(int y, const std::uint8_t* bytes, int x0, int n)
    {
        const bool bgr = info_.compression == 0 && (info_.bpp == 24 || info_.bpp == 32);
        if (bgr && x0 == 0 && n == info_.width) {
            scaler_.addBgrRow(y, bytes, info_.bpp / 8);
            return;
        }
        // Only the layouts that need it get an ARGB buffer, and never more than a piece.
        if (argb_.empty())
            argb_.resize(size_t(std::min(info_.width, bmpPiecePixels)));
        for (int done = 0; done < n; done += bmpPiecePixels) {
            const int k = std::min(bmpPiecePixels, n - done);
            pixels_.convert(bytes + size_t(done) * size_t(info_.bpp) / 8, k, argb_.data());
            scaler_.addRow(y, argb_.data(), x0 + done, k);
        }
    }

private:
    const BmpInfo& info_;
    BoxScaler& scaler_;
    BmpPixels pixels_;
    std::vector<std::uint32_t> argb_;
};

// Reads run-length coded rows front to back through one buffer of at most a
// read chunk, however long the file.
class RleBytes {
public:
    RleBytes(const ByteSource& src, std::uint64_t from)
        : src_(src), next_(from), buf_(size_t(std::min<std::uint64_t>(bmpChunkBytes, src.size() - from)))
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
    std::uint64_t taken() const { return taken_ + at_; }

private:
    bool fill()
    {
        const size_t got = buf_.empty() ? 0 : src_.read(next_, buf_.data(), buf_.size());
        taken_ += end_;
        next_ += got;
        at_ = 0;
        end_ = got;
        return got > 0;
    }
    const ByteSource& src_;
    std::uint64_t next_, taken_ = 0;
    std::vector<std::uint8_t> buf_;
    size_t at_ = 0, end_ = 0;
};

// Where run-length codes draw: the place they are at, and the pixels drawn
// since the last jump, handed to the scaler a piece at a time, so that nothing
// grows with the width. Pixels a jump, an end of line or an early end of the
// picture passes over are never added, and so come out transparent, as web
// browsers show them (Qt's reader leaves them as whatever its memory held).
class RlePen {
public:
    RlePen(BoxScaler& scaler, int width, int height) : scaler_(scaler), w_(width), h_(height) {}
    // Past the top row, or at the end of it: nothing more can show.
    bool done() const { return row_ >= h_ || (row_ == h_ - 1 && x_ == w_); }
    // A pixel at the place; past the right edge it is dropped.
    void put(std::uint32_t argb)
    {
        if (x_ == w_)
            return;
        piece_[size_t(n_++)] = argb;
        ++x_;
        if (n_ == bmpPiecePixels)
            flush();
    }
    // `count` pixels alternately of two colours (the same twice at 8 bits).
    void run(std::uint32_t even, std::uint32_t odd, int count)
    {
        for (int done = 0, k = std::min(count, w_ - x_); done < k;) {
            const int step = std::min(k - done, bmpPiecePixels - n_);
            std::uint32_t* p = piece_.data() + n_;
            for (int i = 0; i < step; ++i)
                p[i] = (done + i) & 1 ? odd : even;
            n_ += step;
            x_ += step;
            done += step;
            if (n_ == bmpPiecePixels)
                flush();
        }
    }
    void jump(int dx, int dy)
    {
        flush();
        x_ = std::min(w_, x_ + dx);
        row_ += dy;
    }
    void nextRow()
    {
        flush();
        x_ = 0;
        ++row_;
    }
    void flush()
    {
        // Stored rows go bottom-up.
        if (n_ > 0)
            scaler_.addRow(h_ - 1 - row_, piece_.data(), x_ - n_, n_);
        n_ = 0;
    }

private:
    BoxScaler& scaler_;
    const int w_, h_;
    int x_ = 0, row_ = 0;  // row_ counts up from the bottom
    int n_ = 0;            // pixels in the piece, up to x_
    std::array<std::uint32_t, bmpPiecePixels> piece_;
};

// Decodes 8- or 4-bit run-length codes: a count and a value draw a run (at 4
// bits of the value's two nibbles in turn); a zero count is an escape: 0 end
// of line, 1 end of the picture, 2 a jump right and up, 3 to 255 that many
// pixels stored as they are, padded to 16 bits.
void decodeRle(const ByteSource& src, const BmpInfo& info, BoxScaler& scaler)
{
    const bool four = info.compression == 2;
    const std::uint32_t* palette = info.palette.data();
    RleBytes in(src, info.dataOffset);
    RlePen pen(scaler, info.width, info.height);
    // A picture needs at most four bytes a pixel (a jump of one) and four a
    // row (a jump to the next one); codes that run on past that (runs past the
    // right edge, jumps of nothing) draw nothing and are not read on.
    const std::uint64_t w = std::uint64_t(info.width), h = std::uint64_t(info.height);
    const std::uint64_t budget = 4 * w * h + 4 * h + 16;
    const auto next = [&in] {
        std::uint8_t b = 0;
        if (!in.byte(b))
            throw DecodeError{"the compressed rows end before the end-of-picture mark"};
        return b;
    };
    while (!pen.done()) {
        if (in.taken() > budget)
            throw DecodeError{"the compressed rows run on past the picture's pixels"};
        const std::uint8_t count = next(), value = next();
        if (count > 0) {
            if (four)
                pen.run(palette[value >> 4], palette[value & 15], count);
            else
                pen.run(palette[value], palette[value], count);
        } else if (value == 0) {
            pen.nextRow();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const int dx = next(), dy = next();
            pen.jump(dx, dy);
        } else {
            // The picture's last pixel ends it: the stored pixels after it
            // and the padding need not be there.
            const int bytes = four ? (value + 1) / 2 : value;
            for (int i = 0; i < bytes && !pen.done(); ++i) {
                const std::uint8_t b = next();
                if (!four) {
                    pen.put(palette[b]);
                    continue;
                }
                pen.put(palette[b >> 4]);
                if (2 * i + 1 < value)
                    pen.put(palette[b & 15]);
            }
            if (bytes & 1 && !pen.done())
                next();
        }
    }
    pen.flush();
}

}

void decodeBmp(const ByteSource& src, const BmpInfo& info, BoxScaler& scaler)
{
    // The row loop below trusts the layout: a depth it does not know would
    // divide by a zero stride or read pixels past the end of the row, and a
    // side past the cap would overflow its offsets.
    const bool rle = info.compression == 1 || info.compression == 2;
    if (!info.streamable || (info.bpp <= 8 && info.palette.size() < (size_t(1) << info.bpp)) || info.width <= 0
        || info.height <= 0 || info.width > maxBmpSide || info.height > maxBmpSide
        || (rle && (info.bpp != (info.compression == 1 ? 8 : 4) || info.topDown || info.dataOffset >= src.size())))
        throw DecodeError{"a bitmap layout the row decoder does not handle"};
    if (rle) {
        decodeRle(src, info, scaler);
        return;
    }
    const size_t stride = (size_t(info.width) * size_t(info.bpp) + 31) / 32 * 4;
    BmpRows rows(info, scaler);
    const auto rowAt = [&](int stored) { return info.topDown ? stored : info.height - 1 - stored; };

    if (stride <= bmpChunkBytes) {
        // As many whole rows as fill a chunk, in one read.
        const int rowsPerChunk = int(std::min<size_t>(bmpChunkBytes / stride, size_t(info.height)));
        std::vector<std::uint8_t> chunk(stride * size_t(rowsPerChunk));
        for (int first = 0; first < info.height; first += rowsPerChunk) {
            const int n = std::min(rowsPerChunk, info.height - first);
            readExactly(src, info.dataOffset + std::uint64_t(first) * stride, chunk.data(), stride * size_t(n));
            for (int i = 0; i < n; ++i)
                rows.add(rowAt(first + i), chunk.data() + size_t(i) * stride, 0, info.width);
        }
        return;
    }
    // A row longer than a chunk is read a part at a time, each a whole number
    // of the pieces handed to the scaler, so that even a row of one bit a
    // pixel splits on a byte boundary.
    const int piece = int(bmpChunkBytes * 8 / size_t(info.bpp)) / bmpPiecePixels * bmpPiecePixels;
    std::vector<std::uint8_t> chunk(size_t(piece) * size_t(info.bpp) / 8);
    for (int stored = 0; stored < info.height; ++stored) {
        const std::uint64_t rowStart = info.dataOffset + std::uint64_t(stored) * stride;
        for (int x0 = 0; x0 < info.width; x0 += piece) {
            const int n = std::min(piece, info.width - x0);
            readExactly(src, rowStart + std::uint64_t(x0) * std::uint64_t(info.bpp) / 8, chunk.data(),
                        (size_t(n) * size_t(info.bpp) + 7) / 8);
            rows.add(rowAt(stored), chunk.data(), x0, n);
        }
    }
}

namespace {

// The file as Qt's reader reads it, straight from the source: no copy of it.
class SourceDevice final : public QIODevice {
public:
    explicit SourceDevice(const ByteSource& src) : src_(src) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(src_.size()); }

protected:
    qint64 readData(char* into, qint64 n) override
    {
        try {
            return qint64(src_.read(std::uint64_t(pos()), into, size_t(n)));
        } catch (const DecodeError&) {
            return -1;  // Qt's reader reports it as a read that failed
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const ByteSource& src_;
};

// The layouts the row decoder leaves to Qt's reader, read whole by it, and
// only by its bitmap reader: left alone, Qt lets every installed plugin probe
// a file its own decoder refuses.
QImage readByQt(const ByteSource& src)
{
    SourceDevice device(src);
    QImageReader reader(&device, "bmp");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    QImage image;
    if (reader.read(&image) && !image.isNull())
        return image;
    // Qt's readers report a picture they found no memory for as bad data too;
    // either way this one cannot be shown.
    throw DecodeError{reader.errorString().toStdString()};
}

PictureHeader bmpHeader(const ByteSource& src)
{
    BmpInfo bmp = readBmpInfo(src);
    // Qt reads the layouts the row decoder leaves to it whole and converts
    // them: kept small, they stay within the memory a draw may take.
    if (!bmp.streamable && std::int64_t(bmp.width) * bmp.height > maxWholeBmpPixels)
        throw DecodeError{"too large for a bitmap of this kind"};
    PictureHeader header = turnedHeader(bmp.width, bmp.height, QImageIOHandler::TransformationNone);
    header.layout = std::move(bmp);
    return header;
}

void drawBmp(const ByteSource& src, const PictureHeader& header, DrawTarget& to)
{
    const BmpInfo& bmp = std::get<BmpInfo>(header.layout);
    if (!bmp.streamable)
        return to.feed(readByQt(src));
    decodeBmp(src, bmp, to.feed(bmp.width, bmp.height));
}

}

const FormatRow bmpFormat{"bmp", [](const QByteArray& head) { return beginsWith(head, "BM", 2); }, bmpHeader, drawBmp};

}
