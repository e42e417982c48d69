// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/source.h"

#include <QSize>

#include <cstdint>

namespace imaging {

// A bitmap entry's own header may claim no more than this a side. Qt's reader
// shows no bitmap entry over 256 pixels a side, and reads one whole.
inline constexpr int maxIcoBitmapSide = 1024;

// The first image of an icon file, the one Qt's reader shows.
struct IcoImage {
    std::uint64_t offset = 0, length = 0;  // where it lies in the file, as the directory says
    bool png = false;  // a PNG file of its own; otherwise a bitmap without its file header
};

// Reads the directory and its first entry; throws DecodeError for a file with
// no entry, or whose entry starts or, as the directory says, ends past its end.
IcoImage findIcoImage(const ByteSource& src);
// The first image's size as Qt's reader shows it, its header checked: a PNG's
// as readPngInfo reads it (within the entry's bytes), a bitmap's from the
// directory and its own header, which must claim a layout Qt's reader takes,
// sides up to maxIcoBitmapSide and rows and mask that the file holds.
// Throws DecodeError.
QSize readIcoSize(const ByteSource& src);
// Decodes the first image, a PNG, into `scaler` as decodePng does.
void decodeIcoPng(const ByteSource& src, const IcoImage& image, BoxScaler& scaler);

}
