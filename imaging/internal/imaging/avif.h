// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <QByteArray>
#include <QImageIOHandler>

#include <cstdint>

namespace imaging {

class DrawTarget;

// libavif keeps the decoded picture as its decoder's planes of luma, chroma
// and alpha, which the draw converts a band of rows at a time: this is what
// those planes may take. A 24-MP photo's take 36 MB at 8 bits 4:2:0 and 72 MB
// at 10, and its draw peaks some 14 MB over them (the picture data libavif
// copies, dav1d's own buffers, a band for each converter); 80 MB keeps the
// peak under 96 MB and lets such a photo through at 8 bits in any layout
// without alpha and at 10 or 12 bits in 4:2:0.
inline constexpr std::int64_t maxAvifPlaneBytes = std::int64_t(80) << 20;

// A file type box naming an AVIF brand, major or compatible, within `head`.
bool isAvif(const QByteArray& head);

// What libavif says of the primary image, read through the header bound.
struct AvifInfo {
    int width = 0, height = 0;  // as stored, before its turn
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    bool alpha = false;
    int bits = 8;
    std::int64_t planeBytes = 0;  // what its planes take (see maxAvifPlaneBytes)
};

// Throws DecodeError for what is no AVIF, is damaged, cut short before its
// picture data, or is over maxPicturePixels or maxAvifPlaneBytes.
AvifInfo readAvifInfo(const ByteSource& src);

// Decodes the primary image and feeds its rows, as stored, converted to
// premultiplied ARGB into `to`. Throws DecodeError, Cancelled or
// std::bad_alloc; a picture libavif cannot decode whole is refused.
void decodeAvif(const ByteSource& src, DrawTarget& to);

}
