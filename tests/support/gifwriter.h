// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Qt reads GIF but does not write it: a minimal encoder for test fixtures.
// Colours beyond the first 256 distinct ones map to index 0.

#include <QByteArray>
#include <QHash>
#include <QImage>

namespace testsupport {

inline QByteArray gifBytes(const QImage& source)
{
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> index;
    QList<QRgb> palette;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y) | 0xff000000u;
            if (!index.contains(c) && palette.size() < 256) {
                index.insert(c, int(palette.size()));
                palette << c;
            }
        }
    while (palette.size() < 256)
        palette << 0xff000000u;

    QByteArray out("GIF89a");
    const auto u16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8 & 0xff));
    };
    u16(img.width());
    u16(img.height());
    out.append(char(0xf7)).append('\0').append('\0');
    for (QRgb c : palette)
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    out.append(',');
    u16(0);
    u16(0);
    u16(img.width());
    u16(img.height());
    out.append('\0');
    out.append(char(8));

    // Nine-bit codes only: a clear code before the table would grow past 511.
    QByteArray data;
    quint32 bits = 0;
    int nbits = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << nbits;
        nbits += 9;
        while (nbits >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            nbits -= 8;
        }
    };
    int sinceClear = 0;
    put(256);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (sinceClear == 250) {
                put(256);
                sinceClear = 0;
            }
            put(index.value(img.pixel(x, y) | 0xff000000u, 0));
            ++sinceClear;
        }
    put(257);
    if (nbits > 0)
        data.append(char(bits & 0xff));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

}
