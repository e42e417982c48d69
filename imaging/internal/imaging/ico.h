// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/boxscaler.h"
#include "imaging/source.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace imaging {

// A bitmap entry's own header may claim no more than this a side. No bitmap
// entry over 256 pixels a side is shown, and one is read whole.
inline constexpr int maxIcoBitmapSide = 1024;
// Entries of a directory past this many are not looked at: real icons hold
// a dozen or two, and each is checked while the file is loaded.
inline constexpr int maxIcoImages = 256;

// One image of an icon file, its header checked.
struct IcoImage {
    std::uint64_t offset = 0, length = 0;  // where it lies in the file, as the directory says
    bool png = false;                      // a PNG file of its own; otherwise a bitmap without its file header
    int width = 0, height = 0;             // as it is drawn
    int depth = 0;                         // bits a pixel: a bitmap's own, a PNG's samples together
};

// The images of an icon file that can be drawn, in the directory's order.
// Each image is checked: a PNG's header as readPngInfo reads it (within the
// entry's bytes), a bitmap's from the directory and its own header, which
// must claim a layout that is read here, sides up to maxIcoBitmapSide, rows
// that the file holds, and below 24 bits a mask that it holds. An entry whose
// check fails is passed over; throws DecodeError, with the first entry's
// reason, when every one fails, and for a file that is no icon or whose
// directory has no entry.
std::vector<IcoImage> readIcoImages(const ByteSource& src);
// Of `images` (not empty), the one that best covers `area`: the smallest that
// is at least `area` in both directions, or else the largest; among images
// of one size the deepest, and among those the first.
const IcoImage& bestIcoImage(const std::vector<IcoImage>& images, QSize area);
// The largest of `images` (not empty), the deepest among those of its size.
const IcoImage& largestIcoImage(const std::vector<IcoImage>& images);

// Decodes a PNG image into `scaler` as decodePng does.
void decodeIcoPng(const ByteSource& src, const IcoImage& image, BoxScaler& scaler);
// Decodes a bitmap image into `scaler` row by row, premultiplied: a pixel its
// AND mask marks is transparent (0) where the image has no alpha of its own,
// which is at 1 to 24 bits, and at 32 bits where every alpha is 0. A 24- or
// 32-bit image whose mask the file lacks is opaque. Throws DecodeError,
// std::bad_alloc, and Cancelled when the scaler's token says so.
void decodeIcoBitmap(const ByteSource& src, const IcoImage& image, BoxScaler& scaler);

}
