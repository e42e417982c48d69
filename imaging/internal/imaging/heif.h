// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <QByteArray>

#include <cstdint>

namespace imaging {

class DrawTarget;

// What the header step lets libheif read of the file: the boxes before the
// picture data (a real file's are a few kilobytes, an icon's or a thumbnail's
// data among them a few hundred). A file whose boxes go on past it is refused.
inline constexpr std::uint64_t maxHeifHeaderBytes = std::uint64_t(4) << 20;
// The first bytes in which the file type box and its brands are looked for.
inline constexpr int heifBrandBytes = 64;
// libheif 1.15 decodes the primary image whole (a grid too: it has no call
// for one tile) and turns it into full planes of red, green and blue, one or
// two bytes a sample, with its decoder's luma and chroma beside them until it
// is done: this is what those planes may take. A 24-MP photo's take 72 MB at
// 8 bits and its draw peaks at 115 MB over idle (HEVC; AV1 goes through
// libavif, see avif.h); 96 MB lets through 32 million pixels at 8
// bits without alpha, 24 with it, and 16 or 12 at 10 or 12 bits.
inline constexpr std::int64_t maxHeifPlaneBytes = std::int64_t(96) << 20;

// A file type box naming a HEIF brand, major or compatible, within `head`
// (AVIF's are avif.h's, looked for first).
bool isHeif(const QByteArray& head);

// What libheif says of the primary image, read through the header bound.
struct HeifInfo {
    int width = 0, height = 0;  // upright: rotation and mirroring applied
    bool alpha = false;
    int bits = 8;  // luma bits a sample
    std::int64_t planeBytes = 0;  // what its planes may take (see maxHeifPlaneBytes)
};

// Throws DecodeError for what is no HEIF, is damaged, cut short before its
// picture data, or is over maxPicturePixels or maxHeifPlaneBytes.
HeifInfo readHeifInfo(const ByteSource& src);

// Decodes the primary image to planes of samples, upright, and feeds its rows
// converted to premultiplied ARGB into `to`. Throws DecodeError, Cancelled or
// std::bad_alloc; a picture libheif cannot decode whole is refused, never
// shown in part.
void decodeHeif(const ByteSource& src, DrawTarget& to);

}
