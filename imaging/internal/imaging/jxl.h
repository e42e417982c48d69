// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <QImageIOHandler>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace imaging {

class DrawTarget;

// The header of a JPEG XL file lies in its first few hundred bytes; boxes of
// metadata may come before the code stream. It is looked for in reads that
// grow to this much and no further.
inline constexpr std::size_t jxlHeaderBytes = std::size_t(256) << 10;
// What the decoder is handed at a time: it reads back to the cancel token
// between pieces, as libjxl's threads do between tasks. libjxl decodes at
// once only the groups whose data it has been handed, and each call waits for
// the slowest of them.
// A draw that may stop at the frame's 1:8 pass (a lossy picture's, at an
// eighth or less) takes a sixteenth of the file at a time, 256 KB to 4 MB, so
// that it reads little past that pass.
constexpr std::size_t jxlPassPieceBytes(std::uint64_t fileSize)
{
    constexpr std::uint64_t least = std::uint64_t(256) << 10, most = std::uint64_t(4) << 20;
    return std::size_t(std::clamp(fileSize / 16, least, most));
}
// A draw of the whole frame takes half the file at a time, 256 KB to 4 MB. A
// lossless group takes tens of milliseconds: a sixteenth of a 12-MP file held
// a dozen of them, fewer than there are threads, and such a draw ran at half
// libjxl's own speed. Half of it holds a hundred, as 4 MB of a larger file
// does. libjxl keeps its own copy of what it has not decoded yet, so each
// megabyte of a piece costs about two at the peak: a 48-MP lossless draw
// peaks at 44 MB over idle.
constexpr std::size_t jxlFramePieceBytes(std::uint64_t fileSize)
{
    constexpr std::uint64_t least = std::uint64_t(256) << 10, most = std::uint64_t(4) << 20;
    return std::size_t(std::clamp((fileSize + 1) / 2, least, most));
}

// libjxl 0.7 streams a picture's rows to us unless it has extra channels:
// with transparency it holds the whole frame, about 30 bytes a pixel (32
// taken here). A picture with transparency whose header says it would take
// more than maxJxlHeldBytes is refused before any of it is decoded: 128 MB
// lets through 4 million pixels (2000 x 2000, a 2560 x 1600 screen).
inline constexpr std::int64_t jxlAlphaBytesPerPixel = 32;
inline constexpr std::int64_t maxJxlHeldBytes = std::int64_t(128) << 20;

// A lossy picture (coded in XYB) has the encoder's restoration filters on by
// default. libjxl 0.7 gives even the 1:8 pass only at full size, drawn through
// those filters, and for that keeps the rows at every group's border of the
// whole frame: per band of 256 rows, twice 19 rows of the frame's width (its
// 16-row group border and the filters' reach of 3), and per band of 256
// columns about 12 columns of its height, a float for each of 3 channels:
// about 2.4 bytes a pixel. The filters' strongest setting reaches further,
// about 3.5 bytes a pixel. A lossy picture whose border rows would take more
// than maxJxlBorderBytes is refused before any of it is decoded: 256 MB lets
// through about 110 million pixels (12000 x 9000, a draw of 300 MB).
constexpr std::int64_t jxlBorderBytes(std::int64_t width, std::int64_t height)
{
    const std::int64_t bandsDown = (height + 255) / 256, bandsAcross = (width + 255) / 256;
    // A row of floats is stored padded: 64 more floats cover it.
    return 3 * 4 * ((width + 64) * 2 * 19 * bandsDown + height * 12 * bandsAcross);
}
inline constexpr std::int64_t maxJxlBorderBytes = std::int64_t(256) << 20;

// What a JPEG XL code stream's header says.
struct JxlInfo {
    int width = 0, height = 0;  // as stored, before its orientation
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    bool alpha = false;
    bool xyb = false;  // lossy: coded in XYB, its 1:8 pass first in the file
    bool animated = false;
};

// Reads the header, bare code stream or boxed, in at most a few reads (see
// jxlHeaderBytes). Throws DecodeError for what is no JPEG XL, is damaged, cut
// short before its header ends, claims more than maxPicturePixels, or would
// take libjxl more than maxJxlHeldBytes or maxJxlBorderBytes.
JxlInfo readJxlInfo(const ByteSource& src);

// Decodes the first frame as stored (unturned) and feeds its rows into `to`
// as libjxl puts them out, the file handed to it a piece at a time. Throws
// DecodeError for a damaged or cut-short file, std::bad_alloc when libjxl
// finds no memory, and Cancelled once the target's cancel token says so.
void decodeJxl(const ByteSource& src, DrawTarget& to);

}
