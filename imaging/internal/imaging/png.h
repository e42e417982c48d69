// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/source.h"

#include <cstddef>

namespace imaging {

// A side past this is refused from the header, as Qt's reader refuses it (the
// default limit of the library it uses). The library holds two rows of
// samples, three for an interlaced picture, and the decoder one more, so a
// row of 16-bit RGBA (8 MB at most) keeps a decode near 32 MB however wide the
// picture is; and a picture a pixel wide and millions tall, which costs the
// library a row's work for each pixel, cannot keep a draw busy for minutes.
inline constexpr int maxPngSide = 1000000;
// The most the library may keep of a chunk, or inflate one to: a backstop,
// since it is shown only the chunks the picture needs, none of them large
// (text, EXIF and colour profiles are passed over unread).
inline constexpr std::size_t maxPngChunkBytes = std::size_t(8) << 20;
// The most chunks the picture does not need that may come before its data:
// their headers are read at load, on the GUI thread, which must not wait long.
inline constexpr int maxPassedOverChunks = 1024;

struct PngInfo {
    int width = 0, height = 0;
    int depth = 0;       // bits a sample: 1, 2, 4, 8 or 16
    int colourType = 0;  // as the header stores it: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
};

// Reads and checks a PNG's header and the chunks the picture needs before its
// picture data (their checksums, the palette where one is needed), passing
// over the others by their length; throws DecodeError, also for a side over
// maxPngSide, more pixels than maxPicturePixels, or more than maxPassedOverChunks
// passed over there.
PngInfo readPngInfo(const ByteSource& src);
// Decodes a PNG row by row (an interlaced one pass by pass) into `scaler`,
// made for the picture's size, as Qt's reader shows it: no gamma applied,
// tRNS honoured, 16 bits rounded to 8. Then reads the chunks after the
// picture data up to the end chunk. Throws DecodeError for a damaged file (a
// checksum of a chunk the picture needs that does not match, data that does
// not inflate or stops short, no end chunk) and Cancelled once the scaler's
// Cancel says so, also while the library reads between rows.
void decodePng(const ByteSource& src, BoxScaler& scaler);

}
