// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"
#include "imaging/source.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace imaging {

class DrawTarget;

// libwebp holds some pictures whole while it decodes them, whatever size it
// is asked for: a lossless one as 32-bit pixels (the coded data it has read
// past is let go); the transparency of a lossy one as a plane of a byte a
// pixel, with the coded data from that plane on, and while that plane is
// decoded, when it is itself coded losslessly, up to 32 bits a pixel more. A
// picture whose header says it would take more than this is refused before
// any of it is decoded. Every other layout streams within 64 MB; these take
// what libwebp holds and a megabyte or two more. 128 MB, twice the 64, lets
// through a lossless picture of up to 33 million pixels (a 6000 x 4000 photo,
// a 6028 x 3391 shot), a lossy one with losslessly coded transparency of up
// to 26; raw transparency is never refused for it.
inline constexpr std::int64_t maxWebpHeldBytes = std::int64_t(128) << 20;
// What the decoder is handed at a time; 16 times as much for a frame libwebp
// holds whole anyway, which it goes back over some rows of at each piece.
inline constexpr std::size_t webpPieceBytes = std::size_t(64) << 10;

// Where a byte range of the file lies.
struct WebpSpan {
    std::uint64_t offset = 0, size = 0;
};

// What a WebP file's chunks say, read without decoding any pixel.
struct WebpInfo {
    int width = 0, height = 0;  // the canvas
    bool alpha = false;         // as the header flags it: unflagged, a picture shows opaque
    bool lossless = false;      // the first frame's coding
    bool animated = false;
    QRect frame;                 // the first frame on the canvas: all of it but in an animation
    WebpSpan alphaChunk;         // a lossy frame's separate transparency, if any (size 0: none)
    WebpSpan imageChunk;         // the frame's VP8 or VP8L chunk, header and all
    std::int64_t heldBytes = 0;  // what libwebp holds to decode it (see maxWebpHeldBytes)
};

// Reads and checks the RIFF container, the extended header and the first
// frame's bitstream header. Throws DecodeError for what is no WebP, is damaged,
// cut short before the first frame ends, or is over maxPicturePixels or
// maxWebpHeldBytes.
WebpInfo readWebpInfo(const ByteSource& src);

// Decodes the first frame, scaled by libwebp itself to the share of the
// target's reduced size it covers, as the canvas it is drawn on shows it
// (transparent where no frame is), and feeds its rows into `to` as libwebp
// puts them out. Throws DecodeError for a damaged or cut-short file,
// std::bad_alloc when libwebp finds no memory, and Cancelled once the target's
// cancel token says so, between pieces of the data.
void decodeWebp(const ByteSource& src, DrawTarget& to);

}
