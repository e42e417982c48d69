// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// A HEIF file's boxes, read by our own code: the primary image, its alpha
// and, for a grid, its tiles, each checked against the file's size and the
// caps below before any picture data is read. Only HEVC images are taken.

#include "imaging/source.h"

#include <QImageIOHandler>

#include <cstdint>
#include <optional>
#include <vector>

namespace imaging::heif {

// What the boxes before the picture data may take: a real file's are a few
// kilobytes, a grid's or a thumbnail's among them a few tens.
inline constexpr std::uint64_t maxMetaBytes = std::uint64_t(4) << 20;
// Counts in the boxes, well past a phone's 48-MP grid (a few hundred tiles).
inline constexpr std::size_t maxItems = 4096;
inline constexpr std::size_t maxExtents = 4096;        // of one item
inline constexpr std::size_t maxAllExtents = 65536;    // of all
inline constexpr std::size_t maxReferences = 16384;    // in all
inline constexpr std::size_t maxProperties = 4096;     // in `ipco`
inline constexpr std::size_t maxAssociations = 65536;  // in `ipma`
inline constexpr std::size_t maxTopLevelBoxes = 1024;  // before `meta`
// A grid's tiles, each a decoder of its own: a 48-MP phone picture has 192 of
// 512 x 512, a 200-MP one some 800.
inline constexpr std::size_t maxGridTiles = 2048;

// The sequence parameter set as far as the picture's size and format go.
struct Sps {
    int chroma = 1;             // chroma_format_idc: 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int width = 0, height = 0;  // after the conformance window
    int bits = 8, chromaBits = 8;
};

// The matrix and range the samples are coded in (`colr`, nclx).
struct Colour {
    int matrix = 6;  // H.273's matrix_coefficients
    bool fullRange = true;
};

// Where an item's data lies: in the file, or in the `idat` box (held here).
struct Extent {
    std::uint64_t offset = 0, length = 0;
};

// One HEVC image item, ready to hand to the decoder.
struct Coded {
    std::uint32_t id = 0;
    int width = 0, height = 0;  // its `ispe`, which the SPS matches
    Sps sps;
    int nalLengthBytes = 4;
    std::vector<std::vector<std::uint8_t>> parameterSets;  // from `hvcC`, in order
    bool inIdat = false;
    std::vector<Extent> extents;
    std::uint64_t bytes = 0;  // their total
};

// An image: one coded item, or a grid of them, row by row.
struct Image {
    int width = 0, height = 0;  // as stored, before its turn
    int columns = 1, rows = 1;
    std::vector<Coded> tiles;  // one for a single image
    bool grid = false;
    int tileWidth() const { return tiles.front().width; }
    int tileHeight() const { return tiles.front().height; }
};

struct File {
    Image primary;
    std::optional<Image> alpha;
    bool premultiplied = false;  // the colour, by its alpha (`prem`)
    Colour colour;
    bool hasColour = false;  // an nclx `colr` was given
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    std::vector<std::uint8_t> idat;
};

// Reads and checks the boxes: throws DecodeError in plain words for what is
// damaged, cut short, past a cap, or not a HEVC image this program reads.
File readFile(const ByteSource& src);

// Each coded picture's SPS against its stated size, and its data against
// what a picture of that size could take: after the caps on the size, before
// any picture data is read.
void checkCoded(const File& f);

// The SPS of a NAL unit (with its two-byte header, emulation prevention
// bytes still in); throws DecodeError where it is damaged.
Sps parseSps(const std::uint8_t* nal, std::size_t size);

// An item's data, read whole.
std::vector<std::uint8_t> itemData(const ByteSource& src, const File& file, const Coded& item);

}
