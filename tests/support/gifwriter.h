// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Picture fixtures for tests and benchmarks. Qt reads GIF but does not write it:
// a small encoder for it. Colours beyond the first 256 distinct ones map to index 0.

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <vector>

namespace testsupport {

struct GifOptions {
    bool interlaced = false;
    int transparentIndex = -1;
};

// Indexes of each pixel into a palette of at most 256 colours.
inline std::vector<quint8> paletteIndexes(const QImage& img, QList<QRgb>& palette)
{
    if (img.format() == QImage::Format_Indexed8) {
        palette = img.colorTable();
        std::vector<quint8> out;
        out.reserve(size_t(img.width()) * size_t(img.height()));
        for (int y = 0; y < img.height(); ++y)
            out.insert(out.end(), img.constScanLine(y), img.constScanLine(y) + img.width());
        return out;
    }
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> index;
    std::vector<quint8> out;
    out.reserve(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = line[x] | 0xff000000u;
            auto it = index.find(c);
            if (it == index.end()) {
                if (palette.size() == 256) {
                    out.push_back(0);
                    continue;
                }
                it = index.insert(c, int(palette.size()));
                palette << c;
            }
            out.push_back(quint8(*it));
        }
    }
    return out;
}

// Packs variable-width codes least significant bit first, as GIF's LZW streams go.
struct CodePacker {
    QByteArray out;
    quint32 bits = 0;
    int nbits = 0;
    void put(int code, int width)
    {
        bits |= quint32(code) << nbits;
        nbits += width;
        while (nbits >= 8) {
            out.append(char(bits & 0xff));
            bits >>= 8;
            nbits -= 8;
        }
    }
    QByteArray finish()
    {
        if (nbits > 0)
            out.append(char(bits & 0xff));
        return out;
    }
};

// Variable-width LZW as GIF frames use it; at a full table it either sends a
// clear code or goes on with the table as it is, which decoders must accept.
inline QByteArray lzw(const std::vector<quint8>& pixels, int minSize = 8, bool clearWhenFull = true)
{
    const int clear = 1 << minSize, eoi = clear + 1;
    CodePacker packer;
    int width = minSize + 1, next = eoi + 1;
    const auto put = [&](int code) { packer.put(code, width); };
    QHash<quint32, int> table;
    put(clear);
    int prefix = -1;
    for (const quint8 p : pixels) {
        if (prefix < 0) {
            prefix = p;
            continue;
        }
        const quint32 key = quint32(prefix) << 8 | p;
        if (const auto it = table.constFind(key); it != table.constEnd()) {
            prefix = *it;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            table.insert(key, next++);
            if (next > (1 << width) && width < 12)
                ++width;
        } else if (clearWhenFull) {
            put(clear);
            table.clear();
            next = eoi + 1;
            width = minSize + 1;
        }
        prefix = p;
    }
    if (prefix >= 0)
        put(prefix);
    put(eoi);
    return packer.finish();
}

inline QByteArray gifBytes(const QImage& img, GifOptions options = {})
{
    QList<QRgb> palette;
    std::vector<quint8> pixels = paletteIndexes(img, palette);
    while (palette.size() < 256)
        palette << 0xff000000u;
    const int w = img.width(), h = img.height();
    if (options.interlaced) {
        std::vector<quint8> reordered;
        reordered.reserve(pixels.size());
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < h; y += step)
                reordered.insert(reordered.end(), pixels.begin() + qsizetype(y) * w,
                                 pixels.begin() + qsizetype(y + 1) * w);
        pixels = std::move(reordered);
    }

    QByteArray out("GIF89a");
    const auto u16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8 & 0xff));
    };
    u16(w);
    u16(h);
    out.append(char(0xf7)).append('\0').append('\0');
    for (QRgb c : palette)
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    if (options.transparentIndex >= 0) {
        out.append("\x21\xf9\x04\x01\0\0", 6);
        out.append(char(options.transparentIndex)).append('\0');
    }
    out.append(',');
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    out.append(char(options.interlaced ? 0x40 : 0));
    out.append(char(8));
    const QByteArray data = lzw(pixels);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

// A GIF whose first frame has a place and size of its own on a screen of
// `screen`: `codes` is the frame's LZW stream at code size 8 (as lzw() writes
// it) and `palette` the global table, padded to 256 colours.
inline QByteArray gifOnScreen(QSize screen, QRect frame, QList<QRgb> palette, const QByteArray& codes,
                              GifOptions options = {})
{
    while (palette.size() < 256)
        palette << 0xff000000u;
    QByteArray out("GIF89a");
    const auto u16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8 & 0xff));
    };
    u16(screen.width());
    u16(screen.height());
    out.append(char(0xf7)).append('\0').append('\0');
    for (QRgb c : palette.first(256))
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    if (options.transparentIndex >= 0) {
        out.append("\x21\xf9\x04\x01\0\0", 6);
        out.append(char(options.transparentIndex)).append('\0');
    }
    out.append(',');
    u16(frame.x());
    u16(frame.y());
    u16(frame.width());
    u16(frame.height());
    out.append(char(options.interlaced ? 0x40 : 0));
    out.append(char(8));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

// `img` as the first frame at `at` on a screen of `screen`, which it need not fit.
inline QByteArray gifBytes(const QImage& img, QSize screen, QPoint at, GifOptions options = {})
{
    QList<QRgb> palette;
    std::vector<quint8> pixels = paletteIndexes(img, palette);
    const int w = img.width(), h = img.height();
    if (options.interlaced) {
        std::vector<quint8> reordered;
        reordered.reserve(pixels.size());
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < h; y += step)
                reordered.insert(reordered.end(), pixels.begin() + qsizetype(y) * w,
                                 pixels.begin() + qsizetype(y + 1) * w);
        pixels = std::move(reordered);
    }
    return gifOnScreen(screen, QRect(at, img.size()), palette, lzw(pixels), options);
}

// The LZW stream of `count` pixels of index 0 exactly as lzw(pixels, minSize,
// false) writes it, worked out run by run: a one-colour frame of billions of
// pixels in well under a second. Each string the encoder sends is one pixel
// longer than the last until the table is full, then all are the longest.
inline QByteArray uniformLzw(quint64 count, int minSize = 8)
{
    const int clear = 1 << minSize, eoi = clear + 1;
    CodePacker packer;
    int width = minSize + 1, next = eoi + 1;
    const auto put = [&](int code) { packer.put(code, width); };
    put(clear);
    quint64 longest = 1;  // the longest run of index 0 in the table
    for (quint64 left = count; left > 0;) {
        const quint64 run = std::min(left, longest);
        put(run == 1 ? 0 : eoi + int(run) - 1);  // the run of length n >= 2 is code eoi + n - 1
        left -= run;
        if (left > 0 && next < 4096) {
            ++next;
            ++longest;
            if (next > (1 << width) && width < 12)
                ++width;
        }
    }
    put(eoi);
    return packer.finish();
}

// Every pixel sent as a code of its own, at code size 8: no compression, so a
// frame of n pixels takes about 9n/8 bytes of any content, written fast. The
// codes run clear, 250 pixels, clear, 250 pixels ... end of information, so
// that they stay 9 bits wide and pixel p is code p + p / 250 + 1 of the stream.
// `clears` more clear codes, which spell nothing, may go before pixel `clearsAt`.
inline QByteArray rawLzw(const std::vector<quint8>& pixels, size_t clearsAt = 0, quint64 clears = 0)
{
    constexpr int clear = 256, eoi = 257, run = 250;
    CodePacker packer;
    packer.out.reserve(qsizetype((pixels.size() + clears) / 8 * 9 + pixels.size() / run * 2 + 8));
    const auto put = [&](int code) { packer.put(code, 9); };
    for (size_t p = 0; p < pixels.size(); ++p) {
        if (p == clearsAt)
            for (quint64 i = 0; i < clears; ++i)
                put(clear);
        if (p % run == 0)
            put(clear);
        put(pixels[p]);
    }
    put(eoi);
    return packer.finish();
}

// A picture file's bytes in any format Qt writes, and GIF.
inline QByteArray encoded(const QImage& img, const char* format)
{
    if (qstrcmp(format, "gif") == 0)
        return gifBytes(img);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

}
