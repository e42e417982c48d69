// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The picture formats the loader reads, one row each: how a file of it begins,
// how its header is read and checked, and how it is drawn. The loader and the
// draw go through the table; a format is one row here and one file of its own.

#include "bytes.h"
#include "imaging/bitmap.h"
#include "imaging/boxscaler.h"
#include "imaging/cancel.h"
#include "imaging/ico.h"
#include "imaging/source.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace imaging {

// What a picture's header tells, read once when the picture is loaded.
struct PictureHeader {
    QSize size;                                                                   // upright
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;  // its orientation
    // What the draw needs of the header beyond the size: a bitmap's layout and
    // palette, an icon's images (each checked; `size` is the largest's).
    std::variant<std::monostate, BmpInfo, std::vector<IcoImage>> layout;
};

// A header of a picture stored `width` x `height` and shown turned by `turn`.
PictureHeader turnedHeader(int width, int height, QImageIOHandler::Transformations turn);

// Where a draw's rows go: a box scaler from the size of rows the decoder
// feeds (the picture's own, or less where its library scales as it decodes)
// to the size on screen, made once the decoder says what it feeds.
class DrawTarget {
public:
    DrawTarget(QSize target, Cancel cancel) : target_(target), cancel_(cancel) {}
    // The size on screen, as the picture is stored (before its turn).
    QSize target() const { return target_; }
    const Cancel& cancel() const { return cancel_; }
    // The scaler for rows of width x height, reducing them to at most the target.
    BoxScaler& feed(int width, int height);
    // A picture read whole, its rows fed to a scaler of its size: only the
    // bitmap layouts that Qt's own reader reads for the bitmap decoder.
    void feed(const QImage& whole);
    // The reduced picture; null when nothing was fed.
    QImage result() const;

private:
    QSize target_;
    Cancel cancel_;
    std::unique_ptr<BoxScaler> scaler_;
    QImage whole_;  // a picture fed whole that needs no reducing
};

struct FormatRow {
    const char* name;  // as Qt's readers know it: "bmp", "jpeg"...
    bool (*begins)(const QByteArray& head);
    // Reads and checks the header; throws DecodeError.
    PictureHeader (*header)(const ByteSource& src);
    // Draws the picture as stored into `to`; throws DecodeError, Cancelled or std::bad_alloc.
    void (*draw)(const ByteSource& src, const PictureHeader& header, DrawTarget& to);
};

extern const FormatRow bmpFormat, gifFormat, pngFormat, jpegFormat, webpFormat, tiffFormat, icoFormat;
extern const FormatRow jxlFormat, heifFormat, avifFormat;

// The format a file's first bytes (formatHeadBytes are enough) say it is; null for none we read.
inline constexpr int formatHeadBytes = 64;
const FormatRow* formatOf(const QByteArray& head);

// Bytes at the start of `head`, at `at`.
inline bool beginsWith(const QByteArray& head, const char* magic, qsizetype size, qsizetype at = 0)
{
    return head.size() >= at + size && head.mid(at, size) == QByteArray::fromRawData(magic, size);
}

// True when `head` begins with an ISO file type box (HEIF, AVIF) whose major
// brand, or one of whose compatible brands within `head`, `isOne` takes.
template <typename IsBrand>
bool hasBrand(const QByteArray& head, IsBrand isOne)
{
    if (!beginsWith(head, "ftyp", 4, 4) || head.size() < 12)
        return false;
    const std::uint32_t size = bytes::be32(reinterpret_cast<const std::uint8_t*>(head.constData()));
    if (size < 16 || size % 4 != 0)
        return false;
    if (isOne(head.constData() + 8))
        return true;
    const qsizetype end = std::min<qsizetype>(size, head.size());
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        if (isOne(head.constData() + at))
            return true;
    return false;
}

}
