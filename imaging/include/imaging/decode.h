// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Decoders that go straight from the file to the size on screen, one row at a
// time: a 48-megapixel bitmap is never held whole, and the time is little more
// than reading the bytes.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace imaging {

// Where a decoder's bytes come from: a file, or memory in tests and fuzzing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to n bytes at offset; returns how many it read (0 at the end).
    virtual size_t read(std::uint64_t offset, void* into, size_t n) const = 0;
};

class FdSource : public ByteSource {
public:
    explicit FdSource(int fd);
    std::uint64_t size() const override { return size_; }
    size_t read(std::uint64_t offset, void* into, size_t n) const override;

private:
    int fd_;
    std::uint64_t size_;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    size_t read(std::uint64_t offset, void* into, size_t n) const override;

private:
    const std::uint8_t* data_;
    size_t size_;
};

// A decoder's complaint about its input; the loader turns it into a run-time error.
struct DecodeError {
    std::string why;
};

// Averages each block of source pixels that falls on one target pixel (a box
// filter): smooth at any reduction, and rows may come in any order.
class BoxScaler {
public:
    BoxScaler(int sourceWidth, int sourceHeight, QSize target);
    // Adds source row y of premultiplied ARGB pixels starting at column x0.
    void addRow(int y, const std::uint32_t* pixels, int x0, int count);
    // Adds source row y of 8-bit blue, green, red triplets (as bitmaps store them).
    void addBgrRow(int y, const std::uint8_t* bgr, int bytesPerPixel);
    QImage result() const;
    QSize target() const { return {tw_, th_}; }
    // Source pixels taken in so far: the decoder's work, which tests hold to a bound.
    std::uint64_t pixelsAdded() const { return pixelsAdded_; }

private:
    int sw_, sh_, tw_, th_;
    std::vector<int> colStart_;   // first source column of each target column, and sw_
    std::vector<int> rowsIn_;     // source rows per target row
    std::vector<std::uint64_t> acc_;  // tw_ * th_ * 4 sums: b, g, r, a
    std::uint64_t pixelsAdded_ = 0;
};

// The size each dimension is reduced to by the box filter: the target where the
// source is larger, the source where it is not (a later smooth scale enlarges).
QSize reducedSize(QSize source, QSize target);

// A side past this is refused from the header: no real bitmap comes near 2^25
// (33 million) pixels. It is no lower because the row decoder's memory does not
// grow with the width, and the pixel cap lets a strip a few rows high be
// millions of pixels wide; it keeps a row under 2^27 bytes at 32 bits a pixel
// and every offset worked out from a side far from overflow.
inline constexpr int maxBmpSide = 1 << 25;
// The most the row decoder reads at a time, however long a row.
inline constexpr size_t bmpChunkBytes = size_t(256) << 10;

struct BmpInfo {
    int width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
    std::vector<std::uint32_t> palette;     // as 0xAARRGGBB, opaque
    bool streamable = false;                // a layout the row decoder handles
};

// Reads and checks a bitmap's headers; throws DecodeError, also for a side
// over maxBmpSide.
BmpInfo readBmpInfo(const ByteSource& src);
// Decodes a bitmap the row decoder handles into `scaler`: rows as stored, or
// run-length coded at 8 or 4 bits a pixel, read through one chunk and drawn a
// piece at a time. The pixels such codes pass over come out transparent; codes
// that end before the picture's last pixel and its end mark are refused.
void decodeBmp(const ByteSource& src, const BmpInfo& info, BoxScaler& scaler);

// A GIF's sides are 16-bit fields, so 65535 is their cap with no check of its
// own: no real GIF nears it, and a frame's row buffers are held no wider than
// the screen (at most 65535 pixels, 320 KB). Screen and first frame are each
// held against maxPicturePixels.
struct GifInfo {
    int width = 0, height = 0;  // the logical screen
};
GifInfo readGifInfo(const ByteSource& src);
// Decodes the part of the first frame on the screen into `scaler`, reading its
// codes no further than its last row there; throws DecodeError on a frame over
// maxPicturePixels, and on one that is cut short or whose codes do not add up
// before that row.
void decodeGif(const ByteSource& src, BoxScaler& scaler);

}
