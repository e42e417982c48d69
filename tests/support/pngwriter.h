// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// PNG fixtures for tests. Qt writes only some of the layouts a reader meets;
// libspng's encoder writes every colour type, depth and interlacing, with the
// chunks a test asks for; the large ones of zeros are written here, and the
// chunk helpers make damaged files from good ones.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "tests/support/deflatebits.h"

#include <spng.h>
#include <zlib.h>

namespace testsupport {

struct PngLayout {
    int width = 1, height = 1;
    int depth = 8;       // bits a sample
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    QList<std::array<quint8, 3>> palette;       // PLTE
    QList<quint8> paletteAlpha;                 // tRNS of a palette picture
    std::optional<std::array<quint16, 3>> key;  // tRNS of the others: red, green, blue, or grey first
    int gammaTimes100000 = 0;                   // gAMA, when not 0
};

inline int pngChannels(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// `sample(x, y, channel)` gives each sample, of `depth` bits. Empty when the
// encoder refused the layout.
inline QByteArray encodePng(const PngLayout& l, const std::function<quint16(int x, int y, int c)>& sample)
{
    const int channels = pngChannels(l.colourType);
    const size_t rowBytes = (size_t(l.width) * size_t(channels) * size_t(l.depth) + 7) / 8;
    std::vector<unsigned char> image(rowBytes * size_t(l.height));
    for (int y = 0; y < l.height; ++y) {
        unsigned char* row = image.data() + size_t(y) * rowBytes;
        for (int x = 0; x < l.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const quint16 v = sample(x, y, c);
                const size_t i = size_t(x) * size_t(channels) + size_t(c);
                if (l.depth == 16) {
                    // The encoder takes 16-bit samples in the machine's order.
                    const quint16 host = v;
                    std::memcpy(row + 2 * i, &host, 2);
                } else if (l.depth == 8) {
                    row[i] = quint8(v);
                } else {
                    const size_t bit = i * size_t(l.depth);
                    row[bit / 8] = quint8(row[bit / 8] | (v & ((1 << l.depth) - 1)) << (8 - l.depth - int(bit % 8)));
                }
            }
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{
        quint32(l.width), quint32(l.height), quint8(l.depth), quint8(l.colourType), 0, 0, quint8(l.interlaced ? 1 : 0)};
    int error = spng_set_ihdr(ctx, &ihdr);
    if (!error && !l.palette.isEmpty()) {
        spng_plte plte{};
        plte.n_entries = quint32(l.palette.size());
        for (int i = 0; i < l.palette.size(); ++i)
            plte.entries[i] = {l.palette[i][0], l.palette[i][1], l.palette[i][2], 255};
        error = spng_set_plte(ctx, &plte);
    }
    if (!error && (!l.paletteAlpha.isEmpty() || l.key)) {
        spng_trns trns{};
        if (l.key) {
            trns.gray = (*l.key)[0];
            trns.red = (*l.key)[0];
            trns.green = (*l.key)[1];
            trns.blue = (*l.key)[2];
        }
        trns.n_type3_entries = quint32(l.paletteAlpha.size());
        for (int i = 0; i < l.paletteAlpha.size(); ++i)
            trns.type3_alpha[i] = l.paletteAlpha[i];
        error = spng_set_trns(ctx, &trns);
    }
    if (!error && l.gammaTimes100000)
        error = spng_set_gama_int(ctx, quint32(l.gammaTimes100000));
    if (!error)
        error = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    QByteArray out;
    if (!error) {
        size_t size = 0;
        void* bytes = spng_get_png_buffer(ctx, &size, &error);
        if (bytes)
            out = QByteArray(static_cast<const char*>(bytes), qsizetype(size));
        std::free(bytes);
    }
    spng_ctx_free(ctx);
    return out;
}

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i) & 0xff);
    return b;
}

// A chunk: its length, type, data and checksum.
inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray body = type + data;
    return be32(quint32(data.size())) + body
        + be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

struct PngChunkAt {
    qsizetype at = 0;    // where its length field starts
    qsizetype size = 0;  // length, type, data and checksum
    QByteArray type;
};

inline QList<PngChunkAt> pngChunks(const QByteArray& png)
{
    QList<PngChunkAt> out;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 n = quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16
            | quint32(quint8(png[at + 2])) << 8 | quint8(png[at + 3]);
        out.append({at, qsizetype(n) + 12, png.mid(at + 4, 4)});
        at += qsizetype(n) + 12;
    }
    return out;
}

// The first chunk of `type`; a default one (at 0) when there is none.
inline PngChunkAt findChunk(const QByteArray& png, const char* type, int nth = 0)
{
    for (const PngChunkAt& c : pngChunks(png))
        if (c.type == type && nth-- == 0)
            return c;
    return {};
}

// `extra` put in just before the first chunk of `type`.
inline QByteArray insertedBefore(const QByteArray& png, const char* type, const QByteArray& extra)
{
    const PngChunkAt c = findChunk(png, type);
    return png.left(c.at) + extra + png.mid(c.at);
}

// The picture data of all IDAT chunks, joined.
inline QByteArray pngData(const QByteArray& png)
{
    QByteArray data;
    for (const PngChunkAt& c : pngChunks(png))
        if (c.type == "IDAT")
            data += png.mid(c.at + 8, c.size - 12);
    return data;
}

// The file with its IDAT chunks replaced by `chunks`.
inline QByteArray withData(const QByteArray& png, const QByteArray& chunks)
{
    QByteArray head, tail;
    bool seen = false;
    for (const PngChunkAt& c : pngChunks(png)) {
        if (c.type == "IDAT")
            seen = true;
        else
            (seen ? tail : head) += png.mid(c.at, c.size);
    }
    return png.left(8) + head + chunks + tail;
}

// A zlib stream of n zero bytes, as small as deflate makes it: one block whose
// codes give a copy of 258 bytes from one back two bits, so that 1 GB takes
// about a megabyte, written at once (zlib itself takes seconds over it).
inline QByteArray zeroDeflate(std::uint64_t n)
{
    DeflateBits b;
    b.bytes = QByteArray("\x78\x01", 2);
    b.used = 8;
    b.value(1, 1);   // the last block
    b.value(2, 2);   // dynamic codes
    b.value(29, 5);  // 286 literal and length codes
    b.value(0, 5);   // 1 distance code
    b.value(14, 4);  // 18 code length codes
    // Code lengths of the code length alphabet, in its order 16, 17, 18, 0, 8,
    // 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1: 18 takes 1 bit, 1 and 2 take 2.
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (const int symbol : order)
        b.value(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    // Their codes: 18 is 0, 1 is 10, 2 is 11.
    const auto length = [&](int l) { b.code(l == 1 ? 2 : 3, 2); };
    const auto zeroRun = [&](int count) {
        b.code(0, 1);
        b.value(unsigned(count - 11), 7);
    };
    // Literal 0 and the end of block take 2 bits, length 258 (code 285) 1;
    // distance code 0 (one back) 1.
    length(2);
    zeroRun(138);
    zeroRun(117);
    length(2);
    zeroRun(28);
    length(1);
    length(1);
    // The literal codes: 285 is 0, 0 is 10, 256 is 11; the distance code is 0.
    b.code(2, 2);  // the first zero
    const std::uint64_t copies = (n - 1) / 258;
    b.zeros(copies * 2);
    for (std::uint64_t left = (n - 1) % 258; left > 0; --left)
        b.code(2, 2);
    b.code(3, 2);  // end of block
    // Adler-32 of zeros: the sum stays 1, and the sum of sums counts the bytes.
    return b.bytes + be32(quint32(n % 65521) << 16 | 1);
}

// A PNG of `width` x `height` whose samples are all 0 (black, or transparent
// where there is alpha): 16384 x 16384 of RGBA in a megabyte. The data goes
// in IDAT chunks of at most 1 MB.
inline QByteArray zeroPng(int width, int height, int depth, int colourType, bool interlaced = false)
{
    std::uint64_t raw = 0;
    const auto rowsOf = [&](std::uint64_t w, std::uint64_t h) {
        if (w && h)
            raw += h * (1 + (w * std::uint64_t(pngChannels(colourType)) * std::uint64_t(depth) + 7) / 8);
    };
    if (interlaced) {
        const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p)
            rowsOf(std::uint64_t(std::max(0, (width - x0[p] + dx[p] - 1) / dx[p])),
                   std::uint64_t(std::max(0, (height - y0[p] + dy[p] - 1) / dy[p])));
    } else {
        rowsOf(std::uint64_t(width), std::uint64_t(height));
    }
    const QByteArray data = zeroDeflate(raw);
    QByteArray chunks;
    for (qsizetype at = 0; at < data.size(); at += 1 << 20)
        chunks += pngChunk("IDAT", data.mid(at, 1 << 20));
    const QByteArray ihdr = be32(quint32(width)) + be32(quint32(height)) + char(depth) + char(colourType) + '\0' + '\0'
        + char(interlaced ? 1 : 0);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    if (colourType == 3)
        png += pngChunk("PLTE", QByteArray(3, '\0'));
    return png + chunks + pngChunk("IEND", {});
}

// A PNG's IHDR claiming another size over the same chunks (its checksum made good).
inline QByteArray withSize(const QByteArray& png, quint32 width, quint32 height)
{
    QByteArray ihdr = png.mid(16, 13);
    ihdr.replace(0, 8, be32(width) + be32(height));
    return png.left(8) + pngChunk("IHDR", ihdr) + png.mid(33);
}

}
