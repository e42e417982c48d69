// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "tifffile.h"

#include <QImageIOHandler>

#include <cstdint>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace imaging::tiff {

enum class Kind { Grey, Palette, Rgb, Cmyk, Converted };

// Where each strip or tile lies and its bytes as stored, read once by the
// drawing thread's handle and shared with the workers, whose handles read
// none of them; and the directory libtiff was shown, which theirs must match.
struct Striles {
    std::vector<std::uint64_t> offsets, bytes;
    std::vector<std::uint8_t> directory;
};
enum class Alpha { None, Associated, Straight };

struct Layout {
    Kind kind = Kind::Converted;
    int width = 0, height = 0;
    int bits = 8;
    int samples = 1;  // a pixel's, as stored
    int colours = 1;  // the colour samples, before the extra ones
    Alpha alpha = Alpha::None;
    bool unspecifiedAlpha = false;  // the extra sample taken for alpha has no kind given
    bool minIsWhite = false;
    bool floating = false;  // IEEE floating-point samples of 16, 32 or 64 bits
    bool separate = false;  // a plane for each sample
    bool tiled = false;
    bool jpegYcbcr = false;  // JPEG data in YCbCr, which libtiff's JPEG codec turns to RGB
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    std::uint64_t largestStored = 0;  // the largest strip or tile libtiff reads whole, as stored
    bool streamed = false;            // large strips decoded by StripStream
    std::vector<std::uint32_t> palette;
    std::shared_ptr<const Striles> striles;  // none in a worker's own reading
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    // The samples the draw reads: the colours and the alpha.
    int used() const { return colours + (alpha != Alpha::None ? 1 : 0); }
    int planes() const { return separate ? used() : 1; }
    bool operator==(const Layout&) const = default;
};

// Reads the first page's layout and checks everything the decode relies on;
// the strips' or tiles' places too unless `striles` is false.
Layout layoutOf(Tiff& t, bool striles = true);

// Strips small enough to be decoded whole, by libtiff.
bool wholeStrips(TIFF* tif, const Layout& l);

}
