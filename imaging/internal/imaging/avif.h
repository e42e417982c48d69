// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <QByteArray>
#include <QImageIOHandler>

#include <cstdint>

namespace imaging {

class DrawTarget;

// What the draw of an AVIF holds at once: dav1d's planes of luma, chroma and
// alpha (a byte a sample at 8 bits, two past them), which the draw converts a
// band of rows at a time; what else dav1d keeps of the frame, about half a
// byte a pixel; and the file's picture data, which libavif copies (the file's
// size is taken for it). The draw peaks 4 to 8 MB over this: 12 MP at 8 bits
// 4:2:0 holds 25 MB and peaks at 32, a 24-MP photo at 10 bits holds 81 and
// peaks at 85. 88 MB keeps the peak under 96 MB and lets through a 24-MP
// photo in a file of up to 8 MB at 8 bits in any layout without alpha, and at
// 10 or 12 bits in 4:2:0; 48 MP at 8 bits 4:2:0, which would hold 100 MB and
// peak at 108, is refused.
inline constexpr std::int64_t maxAvifHeldBytes = std::int64_t(88) << 20;

// A file type box naming an AVIF brand, major or compatible, within `head`.
bool isAvif(const QByteArray& head);

// What libavif says of the primary image, read through the header bound.
struct AvifInfo {
    int width = 0, height = 0;  // as stored, before its turn
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    bool alpha = false;
    int bits = 8;
    std::int64_t heldBytes = 0;  // what its draw holds at once (see maxAvifHeldBytes)
};

// Throws DecodeError for what is no AVIF, is damaged, cut short before its
// picture data, or is over maxPicturePixels or maxAvifHeldBytes.
AvifInfo readAvifInfo(const ByteSource& src);

// Decodes the primary image and feeds its rows, as stored, converted to
// premultiplied ARGB into `to`. Throws DecodeError, Cancelled or
// std::bad_alloc; a picture libavif cannot decode whole is refused.
void decodeAvif(const ByteSource& src, DrawTarget& to);

}
