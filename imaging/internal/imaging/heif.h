// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <QByteArray>
#include <QImageIOHandler>

#include <cstdint>

namespace imaging {

class DrawTarget;

// What the header step lets libavif read of an AVIF file (avif.cpp): the
// boxes before the picture data (a real file's are a few kilobytes, an icon's
// or a thumbnail's data among them a few hundred). A HEIC's are bound alike
// by heif::maxMetaBytes (heiffile.h).
inline constexpr std::uint64_t maxHeifHeaderBytes = std::uint64_t(4) << 20;
// The first bytes in which the file type box and its brands are looked for.
inline constexpr int heifBrandBytes = 64;
// What libde265 holds at once (its planes of luma and chroma, and alpha's,
// one byte a sample at 8 bits and two past them, and its records of the
// blocks, half a byte a pixel), for a single picture, or for a grid, a row
// of its tiles converted and the planes of those being decoded. A 24-MP
// photo's draw peaks at 48 MB over idle at 8 bits (46 MB held) and at 82 MB
// at 10 bits or at 8 with alpha (80 MB held): 88 MB keeps the peak under
// 96 MB, and lets through 24 MP at 8 or 10 bits in 4:2:0, with alpha at 8.
inline constexpr std::int64_t maxHeifPlaneBytes = std::int64_t(88) << 20;

// A file type box naming a HEIF brand, major or compatible, within `head`
// (AVIF's are avif.h's, looked for first).
bool isHeif(const QByteArray& head);

// What the boxes say of the primary image (heiffile.h reads them).
struct HeifInfo {
    int width = 0, height = 0;  // as stored, before its turn
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    bool alpha = false;
    int bits = 8;                 // luma bits a sample
    std::int64_t planeBytes = 0;  // what libde265 holds of it at once (see maxHeifPlaneBytes)
};

// Throws DecodeError for what is no HEIF, is damaged, cut short, or is over
// maxPicturePixels or maxHeifPlaneBytes.
HeifInfo readHeifInfo(const ByteSource& src);

// Decodes the primary image with libde265 (a grid a row of tiles at a time)
// and feeds its rows, as stored, converted to premultiplied ARGB into `to`.
// Throws DecodeError, Cancelled or std::bad_alloc; a picture libde265 finds
// errors in is refused, never shown in part.
void decodeHeif(const ByteSource& src, DrawTarget& to);

}
