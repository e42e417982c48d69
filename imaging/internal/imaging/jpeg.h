// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <cstddef>

namespace imaging {

class DrawTarget;

class ByteSource;

// A file with more scans than this is refused as soon as it reaches one more.
// Encoders write a handful (libjpeg's progression: 10 for colour, 6 for grey);
// even one scan per coefficient and component, the finest split a tool can be
// told to write, is 256 for CMYK. Each scan costs a pass over every block of
// the picture, so a file of thousands of repeated tiny scans would otherwise
// keep the decoder busy for minutes.
inline constexpr int maxJpegScans = 300;

// The memory libjpeg may take for a picture of several scans, whose
// coefficients it holds whole until the last scan is in: 2 bytes a coefficient,
// so about 85 megapixels at 4:2:0 and 42 at 4:4:4. Past it the picture is
// refused before the buffer is taken. A picture of one scan needs only a few
// rows of blocks and stays far below.
inline constexpr std::size_t maxJpegMemory = std::size_t(256) << 20;

// The segments a header may hold before the frame's: real files have a few
// dozen at most (an ICC profile in up to 255 pieces among them). Each is
// passed over by its length, never read; past this count the file is refused.
inline constexpr int maxJpegSegments = 1024;

struct JpegInfo {
    int width = 0, height = 0;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;  // EXIF's orientation
};

// The size from the frame header and the orientation from the first EXIF
// segment, by our own reading: every other segment is passed over by its
// length. Throws DecodeError for a file that is not a JPEG, is cut short
// before its frame header, or has more than maxJpegSegments segments before it.
JpegInfo readJpegInfo(const ByteSource& src);

// Decodes a JPEG into `to` (as stored, before any EXIF turn) from the coarsest
// DCT scale that still leaves twice the size on screen, box-filtered from there.
// CMYK and YCCK are turned to RGB here too. Throws DecodeError for a damaged or
// cut-short file (any warning of the library's but a harmless one counts), one
// with too many scans, one over the memory budget or over maxPicturePixels, and
// std::bad_alloc when memory within the budget cannot be had; Cancelled once
// the target's cancel says so, between rows and, while the scans of a
// progressive file are read in, between the library's passes.
void decodeJpeg(const ByteSource& src, DrawTarget& to);

}
