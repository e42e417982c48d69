// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Icon fixtures: a directory of entries over PNGs or bitmap entries of any
// depth (Qt writes only 32-bit ones), as Windows lays them out.

#include <QByteArray>
#include <QList>
#include <QRgb>

#include <functional>
#include <optional>

namespace testsupport {

inline QByteArray le(quint32 v, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(v >> (8 * i) & 0xff);
    return b;
}

struct IcoEntry {
    int width = 0, height = 0;  // as the directory gives them: 0 for 256
    int bitCount = 32;
    std::optional<quint32> length;  // the entry's size as the directory says; the image's by default
};

struct IcoPart {
    QByteArray image;
    IcoEntry entry;
};

// An icon file of these entries in this order, their images one after
// another after the directory.
inline QByteArray icoFile(const QList<IcoPart>& parts)
{
    QByteArray directory = le(0, 2) + le(1, 2) + le(quint32(parts.size()), 2), images;
    const quint32 start = quint32(6 + 16 * parts.size());
    for (const IcoPart& p : parts) {
        const IcoEntry& e = p.entry;
        directory += QByteArray(1, char(e.width)) + char(e.height) + '\0' + '\0' + le(1, 2) + le(quint32(e.bitCount), 2)
            + le(e.length.value_or(quint32(p.image.size())), 4) + le(start + quint32(images.size()), 4);
        images += p.image;
    }
    return directory + images;
}

// An icon file whose one entry holds `image`, right after the directory.
inline QByteArray icoFile(const QByteArray& image, const IcoEntry& e) { return icoFile(QList<IcoPart>{{image, e}}); }

// A bitmap entry of `width` x `height` at `bits` a pixel: its 40-byte header
// (the height counting the mask's rows too), the palette for 8 bits or
// fewer, the rows bottom up, then the 1-bit AND mask (1 for transparent),
// rows bottom up, which Qt's reader reads below 24 bits only.
// `pixel(x, y)` gives a palette index for 8 bits or fewer, ARGB otherwise.
inline QByteArray bitmapEntry(int width, int height, int bits, const QList<QRgb>& palette,
                              const std::function<quint32(int x, int y)>& pixel,
                              const std::function<bool(int x, int y)>& masked)
{
    const auto stride = [](int w, int b) { return (w * b + 31) / 32 * 4; };
    QByteArray out = le(40, 4) + le(quint32(width), 4) + le(quint32(2 * height), 4) + le(1, 2) + le(quint32(bits), 2)
        + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(quint32(bits <= 8 ? palette.size() : 0), 4) + le(0, 4);
    if (bits <= 8)
        for (const QRgb c : palette)
            out += char(qBlue(c)) + QByteArray(1, char(qGreen(c))) + char(qRed(c)) + '\0';
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride(width, bits), '\0');
        for (int x = 0; x < width; ++x) {
            const quint32 v = pixel(x, y);
            if (bits == 32 || bits == 24) {
                const int at = x * bits / 8;
                row[at] = char(qBlue(v));
                row[at + 1] = char(qGreen(v));
                row[at + 2] = char(qRed(v));
                if (bits == 32)
                    row[at + 3] = char(qAlpha(v));
            } else {
                const int bit = x * bits;
                row[bit / 8] = char(quint8(row[bit / 8]) | v << (8 - bits - bit % 8));
            }
        }
        out += row;
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride(width, 1), '\0');
        for (int x = 0; x < width; ++x)
            if (masked(x, y))
                row[x / 8] = char(quint8(row[x / 8]) | 0x80 >> (x % 8));
        out += row;
    }
    return out;
}

}
