// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// TIFF fixtures written with libtiff itself, in memory: every layout the
// library writes, also those Qt's writer never makes (tiles, separate planes,
// CMYK, alpha of each kind, orientations, small depths).

#include "tests/support/deflatebits.h"
#include <QByteArray>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <tiffio.h>

namespace testsupport {

struct TiffLayout {
    int width = 24, height = 18;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;  // all of them, the extra ones included
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t predictor = PREDICTOR_NONE;
    int extra = -1;                       // the ExtraSamples value of the first extra sample; -1: no such tag
    int orientation = 0;                  // 0: no Orientation tag
    int rowsPerStrip = 0;                 // 0: libtiff's default
    QSize tile;                           // empty: strips
    std::vector<std::uint16_t> colormap;  // red, then green, then blue: 3 << bits entries
    int jpegQuality = 0;                  // JPEG only; 0: libtiff's default
    bool jpegYcbcr = true;                // JPEG: YCbCr in the file, libtiff converting RGB to it
    bool bigEndian = false;
    int inkSet = 0;        // 0: no InkSet tag
    int sampleFormat = 0;  // 0: no SampleFormat tag
    int fillOrder = 0;     // 0: no FillOrder tag
};

// The sample (x, y, s) of the picture: 0 up to 2^bits - 1, or the bits of a
// floating-point value of 16, 32 or 64 bits.
using TiffSample = std::function<std::uint64_t(int x, int y, int s)>;

namespace tiffdetail {

struct Memory {
    QByteArray bytes;
    qint64 at = 0;
};

inline tmsize_t readProc(thandle_t h, void* into, tmsize_t n)
{
    auto* m = static_cast<Memory*>(h);
    const qint64 got = std::clamp<qint64>(m->bytes.size() - m->at, 0, n);
    std::memcpy(into, m->bytes.constData() + m->at, size_t(got));
    m->at += got;
    return tmsize_t(got);
}
inline tmsize_t writeProc(thandle_t h, void* from, tmsize_t n)
{
    auto* m = static_cast<Memory*>(h);
    if (m->at + n > m->bytes.size())
        m->bytes.resize(m->at + n);
    std::memcpy(m->bytes.data() + m->at, from, size_t(n));
    m->at += n;
    return n;
}
inline toff_t seekProc(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<Memory*>(h);
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->bytes.size();
    m->at = base + qint64(off);
    return toff_t(m->at);
}
inline int closeProc(thandle_t) { return 0; }
inline toff_t sizeProc(thandle_t h) { return toff_t(static_cast<Memory*>(h)->bytes.size()); }
inline int mapProc(thandle_t, void**, toff_t*) { return 0; }
inline void unmapProc(thandle_t, void*, toff_t) {}

// Samples [x0, x0 + w) of row y, of plane `plane` (-1: all samples, interleaved), packed as the file holds them.
inline void packRow(const TiffLayout& l, const TiffSample& sample, int y, int x0, int w, int plane,
                    std::vector<std::uint8_t>& out)
{
    const int per = plane < 0 ? l.samples : 1;
    const size_t bitsInRow = size_t(w) * size_t(per) * l.bits;
    out.assign((bitsInRow + 7) / 8, 0);
    size_t bit = 0;
    for (int x = x0; x < x0 + w; ++x)
        for (int s = 0; s < per; ++s) {
            const std::uint64_t v = x < l.width && y < l.height ? sample(x, y, plane < 0 ? s : plane) : 0;
            if (l.bits == 64) {
                std::memcpy(out.data() + bit / 8, &v, 8);
            } else if (l.bits == 32) {
                const std::uint32_t v32 = std::uint32_t(v);
                std::memcpy(out.data() + bit / 8, &v32, 4);
            } else if (l.bits == 16) {
                const std::uint16_t v16 = std::uint16_t(v);
                std::memcpy(out.data() + bit / 8, &v16, 2);  // native order: libtiff swaps as the file needs
            } else if (l.bits == 8) {
                out[bit / 8] = std::uint8_t(v);
            } else {
                for (int b = l.bits - 1; b >= 0; --b, ++bit)
                    if (v >> b & 1)
                        out[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
                continue;
            }
            bit += l.bits;
        }
}

}

namespace tiffdetail {

// Opens a file in memory and writes the layout's tags.
inline TIFF* begin(const TiffLayout& l, Memory& m)
{
    TIFF* t = TIFFClientOpen("fixture", l.bigEndian ? "wb" : "wl", &m, readProc, writeProc, seekProc, closeProc,
                             sizeProc, mapProc, unmapProc);
    if (!t)
        return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(l.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(l.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    if (l.predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
    if (l.extra >= 0) {
        std::vector<std::uint16_t> extras(size_t(l.samples
                                                 - (l.photometric == PHOTOMETRIC_RGB             ? 3
                                                        : l.photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                                                 : 1)),
                                          EXTRASAMPLE_UNSPECIFIED);
        if (!extras.empty())
            extras[0] = std::uint16_t(l.extra);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(extras.size()), extras.data());
    }
    if (l.orientation)
        TIFFSetField(t, TIFFTAG_ORIENTATION, std::uint16_t(l.orientation));
    if (!l.colormap.empty())
        TIFFSetField(t, TIFFTAG_COLORMAP, l.colormap.data(), l.colormap.data() + (1 << l.bits),
                     l.colormap.data() + 2 * (1 << l.bits));
    if (l.inkSet)
        TIFFSetField(t, TIFFTAG_INKSET, std::uint16_t(l.inkSet));
    if (l.sampleFormat)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t(l.sampleFormat));
    if (l.fillOrder)
        TIFFSetField(t, TIFFTAG_FILLORDER, std::uint16_t(l.fillOrder));
    if (l.compression == COMPRESSION_JPEG) {
        if (l.jpegQuality)
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, l.jpegQuality);
        if (l.jpegYcbcr && l.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // Each strip whole, with its own tables, so that it can be copied raw into another file.
        TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
    }
    if (l.tile.isEmpty()) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                     l.rowsPerStrip ? std::uint32_t(l.rowsPerStrip) : TIFFDefaultStripSize(t, 0));
    } else {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, std::uint32_t(l.tile.width()));
        TIFFSetField(t, TIFFTAG_TILELENGTH, std::uint32_t(l.tile.height()));
    }
    return t;
}

}

// The file, or an empty array where libtiff refused to write it.
inline QByteArray writeTiff(const TiffLayout& l, const TiffSample& sample)
{
    using namespace tiffdetail;
    Memory m;
    TIFF* t = begin(l, m);
    if (!t)
        return {};
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    std::vector<std::uint8_t> row;
    bool ok = true;
    if (l.tile.isEmpty()) {
        for (int p = 0; p < planes && ok; ++p)
            for (int y = 0; y < l.height && ok; ++y) {
                packRow(l, sample, y, 0, l.width, planes > 1 ? p : -1, row);
                ok = TIFFWriteScanline(t, row.data(), std::uint32_t(y), std::uint16_t(p)) == 1;
            }
    } else {
        std::vector<std::uint8_t> tile(size_t(TIFFTileSize(t)));
        for (int p = 0; p < planes && ok; ++p)
            for (int ty = 0; ty < l.height && ok; ty += l.tile.height())
                for (int tx = 0; tx < l.width && ok; tx += l.tile.width()) {
                    size_t at = 0;
                    for (int y = ty; y < ty + l.tile.height(); ++y) {
                        packRow(l, sample, y, tx, l.tile.width(), planes > 1 ? p : -1, row);
                        std::memcpy(tile.data() + at, row.data(), row.size());
                        at += row.size();
                    }
                    ok = TIFFWriteTile(t, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p)) >= 0;
                }
    }
    TIFFClose(t);
    return ok ? m.bytes : QByteArray();
}

// The file with each strip (or tile) as `chunk(i)` gives it, already
// compressed: pictures far larger than their files, for one.
inline QByteArray writeTiffRaw(const TiffLayout& l, int chunks, const std::function<QByteArray(int)>& chunk)
{
    using namespace tiffdetail;
    Memory m;
    TIFF* t = begin(l, m);
    if (!t)
        return {};
    bool ok = true;
    for (int i = 0; i < chunks && ok; ++i) {
        QByteArray data = chunk(i);
        ok = (l.tile.isEmpty() ? TIFFWriteRawStrip(t, std::uint32_t(i), data.data(), data.size())
                               : TIFFWriteRawTile(t, std::uint32_t(i), data.data(), data.size()))
            == data.size();
    }
    TIFFClose(t);
    return ok ? m.bytes : QByteArray();
}

// A zlib stream of n zero bytes in one block of codes made for it: a literal
// zero, then copies of 258 bytes from one back at 2 bits each, so that 805 MB
// take under a megabyte, about what zlib makes of them, in no time.
inline QByteArray zlibZeros(std::uint64_t n)
{
    DeflateBits b;
    b.bytes = QByteArray("\x78\x01", 2);
    b.value(1, 1);   // the last block
    b.value(2, 2);   // its codes given
    b.value(29, 5);  // 286 literal and length codes
    b.value(0, 5);   // one distance code
    b.value(14, 4);  // 18 code length codes, in the format's order:
    for (const unsigned length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2})
        b.value(length, 3);  // symbol 18 (a run of zeros) coded 0, 1 coded 10, 2 coded 11
    // The literal and length code lengths: 2 for the zero byte, 255 zeros, 2
    // for the end of the block, 28 zeros, 1 for length 258; then the distance's, 1.
    const auto zeroRun = [&b](unsigned count) {
        b.code(0, 1);
        b.value(count - 11, 7);
    };
    b.code(3, 2);
    zeroRun(138);
    zeroRun(117);
    b.code(3, 2);
    zeroRun(28);
    b.code(2, 2);
    b.code(2, 2);
    // Codes: length 258 is 0, the zero byte 10, the end 11; distance 1 is 0.
    b.code(2, 2);
    std::uint64_t left = n - 1;
    for (; left >= 258; left -= 258)
        b.code(0, 2);
    for (; left > 0; --left)
        b.code(2, 2);
    b.code(3, 2);
    // Adler-32 of zeros: the sum stays 1 and the sum of sums counts the bytes.
    b.adler(std::uint32_t(n % 65521) << 16 | 1);
    return b.bytes;
}

// A file laid out by hand, as libtiff would never write it: any tags, any
// number of them, their data shared. Each entry's values are `inline` (held
// in the entry) or, where `block` is set, that block's offset.
struct RawTiffEntry {
    std::uint16_t tag = 0, type = TIFF_LONG;
    std::uint64_t count = 1, value = 0;
    int block = -1;
};

struct RawTiff {
    bool bigEndian = false, bigTiff = false;
    std::vector<QByteArray> blocks;     // after the header, in this order
    std::vector<RawTiffEntry> entries;  // in this order, sorted or not
    // The offset block `i` will have.
    std::uint64_t at(int i) const
    {
        std::uint64_t o = bigTiff ? 16 : 8;
        for (int k = 0; k < i; ++k)
            o += std::uint64_t(blocks[size_t(k)].size() + blocks[size_t(k)].size() % 2);
        return o;
    }
    // Values of `bytes` each (2, 4 or 8) in the file's byte order.
    QByteArray values(const std::vector<std::uint64_t>& v, int bytes) const
    {
        QByteArray out;
        for (const std::uint64_t x : v)
            for (int i = 0; i < bytes; ++i)
                out += char(x >> (8 * (bigEndian ? bytes - 1 - i : i)));
        return out;
    }
    QByteArray file() const
    {
        const auto num = [this](std::uint64_t x, int bytes) { return values({x}, bytes); };
        const int word = bigTiff ? 8 : 4;
        QByteArray f = bigEndian ? "MM" : "II";
        f += bigTiff ? num(43, 2) + num(8, 2) + num(0, 2) : num(42, 2);
        f += num(at(int(blocks.size())), word);
        for (const QByteArray& b : blocks)
            f += b + QByteArray(b.size() % 2, '\0');
        f += num(entries.size(), bigTiff ? 8 : 2);
        for (const RawTiffEntry& e : entries) {
            f += num(e.tag, 2) + num(e.type, 2) + num(e.count, word);
            const QByteArray* data = e.block >= 0 ? &blocks[size_t(e.block)] : nullptr;
            if (data && data->size() <= word)  // values that fit the entry are held in it
                f += *data + QByteArray(word - data->size(), '\0');
            else if (data)
                f += num(at(e.block), word);
            else {
                const int size = e.type == TIFF_SHORT                 ? 2
                    : e.type == TIFF_LONG8                            ? 8
                    : e.type == TIFF_BYTE || e.type == TIFF_UNDEFINED ? 1
                                                                      : 4;
                f += (num(e.value, size) + QByteArray(word, '\0')).left(word);
            }
        }
        return f + num(0, word);
    }
};

}
