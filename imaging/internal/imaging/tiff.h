// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/cancel.h"
#include "imaging/source.h"

#include <QImageIOHandler>

#include <cstddef>
#include <cstdint>

namespace imaging {

// A side past this is refused from the header. No photograph comes near it,
// and it keeps the row buffers small: a row of 16-bit RGBA takes 1 MB at most.
inline constexpr int maxTiffSide = 1 << 17;
// The most libtiff may take at once. Its largest buffer holds one strip or
// tile as the file stores it, so a file with a tile, or a strip that libtiff
// reads (JPEG and the rarer compressions), larger than this is refused from
// the header. The decoder reads uncompressed strips a row at a time itself,
// and large LZW, deflate and PackBits strips a piece at a time. A strip or
// tile is never decoded whole past a few megabytes, so nothing else comes near it.
inline constexpr std::size_t maxTiffAllocation = std::size_t(32) << 20;

// The first directory's entries at most, whichever tags they hold: a
// picture needs about twenty, and a camera's file some dozens.
inline constexpr int maxTiffTags = 1000;
// The most the tags the decoder keeps may hold between them, out of their
// entries. The strip or tile offsets and byte counts are most of it:
// maxTiffStriles of them take 1 MB in BigTIFF.
inline constexpr std::uint64_t maxTiffTagBytes = std::uint64_t(8) << 20;
// The strips or tiles, of every plane, a picture may have, whatever its size
// (a narrow one in one-row strips needs one a row). Each costs a read, a call
// into the codec and a hand-over between threads: 65536 tiles of 64 x 64 over
// 16384 x 16384 take 2.5 s of CPU, 65536 one-row strips 1000 pixels wide 2.0 s.
inline constexpr std::uint64_t maxTiffStriles = 65536;
// A JPEG strip or tile of a scan for each component is held whole as
// coefficients by libjpeg, two bytes a sample: one of more than this is
// refused. (Progressive ones are refused whatever their size: libtiff takes
// their pixels for untrustworthy once it has decoded them.)
inline constexpr std::uint64_t maxTiffJpegCoefficients = std::uint64_t(16) << 20;
// Its scans, each counted once for each component it holds, at most so many
// times the components: each scan goes over every block of its components.
inline constexpr int maxTiffJpegScanPasses = 16;

// What the first page's header tells: its size as stored (before the
// Orientation tag turns it) and that turn, as Qt's reader maps the tag.
struct TiffInfo {
    int width = 0, height = 0;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
};

// Reads and checks the first page's header; throws DecodeError for a file
// libtiff cannot open, sides over maxTiffSide or maxPicturePixels, a layout
// the decoder does not read (32-bit integer samples, floating-point ones but
// for grey and RGB, 12-bit ones but for plain grey, 16-bit CMYK and the like),
// strips or tiles that are missing or run past the end of the file, and a
// directory past the budgets above.
// Floating-point samples are shown from 0 to 1, clamped.
TiffInfo readTiffInfo(const ByteSource& src);

// Decodes the first page into `scaler` (sized as the page is stored), strip
// by strip, a row at a time where a strip is large, or tile by tile: nothing
// the size of the picture is held. A large picture is read by up to four
// workers at once, each with its own handle on `src`, which must allow reads
// from several threads (FdSource and MemorySource do); the rows go into the
// scaler on the calling thread. Throws DecodeError for any error of the
// library's and for its warnings about the pixels (data cut short, a damaged
// JPEG strip), Cancelled once `cancel` says so.
void decodeTiff(const ByteSource& src, BoxScaler& scaler, const Cancel& cancel = {});

}
