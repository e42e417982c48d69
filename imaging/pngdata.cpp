// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "pngdata.h"

#include "bytes.h"
#include "imaging/source.h"

#include <isa-l/crc.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace imaging {

namespace {

constexpr size_t pieceBytes = size_t(64) << 10;  // at most, from the stream's buffer
constexpr std::uint64_t maxChunkLength = 0x7fffffff;
const std::uint8_t idat[4] = {'I', 'D', 'A', 'T'};

std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* p, size_t n) { return crc32_gzip_refl(crc, p, n); }

// Paeth's predictor for the bytes of one pixel at a time, each in a 16-bit lane.
inline __m128i paeth(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(p, _mm_sub_epi16(zero, p));
    const __m128i pb = _mm_max_epi16(q, _mm_sub_epi16(zero, q));
    const __m128i r = _mm_add_epi16(p, q);
    const __m128i pc = _mm_max_epi16(r, _mm_sub_epi16(zero, r));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i useA = _mm_cmpeq_epi16(least, pa), useB = _mm_andnot_si128(useA, _mm_cmpeq_epi16(least, pb));
    const __m128i useC = _mm_andnot_si128(_mm_or_si128(useA, useB), _mm_set1_epi16(-1));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(useA, a), _mm_and_si128(useB, b)), _mm_and_si128(useC, c));
}

inline __m128i load(const std::uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void store(std::uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

// Sub, average and Paeth for pixels of 3 to 8 bytes: each pixel's bytes at
// once, the pixel to the left kept in a register. Stores run up to 8 bytes
// past a pixel, into the slack or the next pixel, written after.
template <int filter>
void unfilterPixels(const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, size_t n, size_t step)
{
    const __m128i mask = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += step) {
        const __m128i x = load(in + i);
        const __m128i b = load(up + i);
        __m128i d;
        if constexpr (filter == 1)
            d = _mm_add_epi16(x, a);
        else if constexpr (filter == 3)
            d = _mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1));
        else
            d = _mm_add_epi16(x, paeth(a, b, c));
        d = _mm_and_si128(d, mask);
        store(out + i, d);
        a = d;
        c = b;
    }
}

int paethByte(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A byte at a time, for pixels of 1 or 2 bytes.
void unfilterBytes(int filter, const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, size_t n, size_t bpp)
{
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
        const int p = filter == 1 ? a : filter == 3 ? (a + b) >> 1 : paethByte(a, b, c);
        out[i] = std::uint8_t(in[i] + p);
    }
}

}

PngData::PngData(PngStream& stream, Cancel cancel, std::uint32_t length, size_t rowBytes)
    : stream_(stream), cancel_(cancel), rowBytes_(rowBytes), chunkLeft_(length), crc_(crcOf(0, idat, 4))
{
}

// The next piece of the picture data: from this chunk, or from the IDAT
// after it. False when the zlib stream has nothing more to come.
bool PngData::refill()
{
    while (chunkLeft_ == 0) {
        endChunk();
        std::uint8_t head[8];
        if (stream_.read(head, 8) < 8)
            throw DecodeError{"the file ends too soon"};
        const std::uint64_t length = bytes::be32(head);
        if (length > maxChunkLength)
            throw DecodeError{"a damaged chunk"};
        if (std::memcmp(head + 4, idat, 4) != 0)
            return false;
        chunkLeft_ = length;
        crc_ = crcOf(0, idat, 4);
    }
    cancel_.check();
    const size_t n = take(pieceBytes);
    inflate_.give(piece_, n);
    return true;
}

// Up to n bytes of this chunk's data, in place at piece_, counted into its checksum.
size_t PngData::take(size_t n)
{
    const size_t k = stream_.view(piece_, size_t(std::min<std::uint64_t>(chunkLeft_, n)));
    if (k == 0)
        throw DecodeError{"the file ends too soon"};
    chunkLeft_ -= k;
    crc_ = crcOf(crc_, piece_, k);
    return k;
}

// The checksum closing a chunk whose data has all been read.
void PngData::endChunk()
{
    std::uint8_t sum[4];
    if (stream_.read(sum, 4) < 4)
        throw DecodeError{"the file ends too soon"};
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzer cannot make checksums match; past them it reaches the rest.
    if (bytes::be32(sum) != crc_)
        throw DecodeError{"a damaged chunk: its checksum does not match"};
#endif
}

void PngData::next(std::uint8_t* into)
{
    const size_t need = rowBytes_ + 1;
    size_t got = 0;
    while (got < need) {
        got += inflate_.take(into + got, need - got);
        if (got < need && (inflate_.ended() || (inflate_.left() == 0 && !refill())))
            throw DecodeError{"the picture data stops short"};
    }
    if (into[0] > 4)
        throw DecodeError{"the picture data is damaged"};
}

void PngData::finish()
{
    // Past the last row, as zlib goes on: its end and checksum are checked
    // where they come in the same chunk; data beyond the rows stops it.
    std::uint8_t spare[1];
    while (!inflate_.ended() && inflate_.take(spare, 1) == 0 && inflate_.left() == 0 && chunkLeft_ > 0)
        refill();
    while (chunkLeft_ > 0)
        take(pieceBytes);
    endChunk();
}

Unfilter::Unfilter(size_t rowBytes, int pixelBytes)
    : rowBytes_(rowBytes), stride_((rowBytes + slack + 1) / 2), pixelBytes_(pixelBytes), rows_(2 * stride_)
{
    row_ = reinterpret_cast<std::uint8_t*>(rows_.data());
    above_ = reinterpret_cast<std::uint8_t*>(rows_.data() + stride_);
}

const std::uint8_t* Unfilter::operator()(const std::uint8_t* stored)
{
    std::swap(row_, above_);
    const int filter = stored[0];
    const std::uint8_t* in = stored + 1;
    const size_t n = rowBytes_, bpp = size_t(pixelBytes_);
    switch (filter) {
    case 0: std::memcpy(row_, in, n); return row_;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row_[i] = std::uint8_t(in[i] + above_[i]);
        return row_;
    default: break;
    }
    if (bpp < 3)
        unfilterBytes(filter, in, above_, row_, n, bpp);
    else if (filter == 1)
        unfilterPixels<1>(in, above_, row_, n, bpp);
    else if (filter == 3)
        unfilterPixels<3>(in, above_, row_, n, bpp);
    else
        unfilterPixels<4>(in, above_, row_, n, bpp);
    return row_;
}

}
