// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <cstdint>
#include <vector>

namespace imaging {

// The first directory as libtiff is to see it: the same entries, less every
// tag the decoder and libtiff's codecs do not read, and no next directory.
// It is never longer than the directory it stands for, so it is shown to
// libtiff in that one's place.
struct TiffDirectory {
    std::vector<std::uint8_t> header;  // the file's first bytes, as read here
    std::uint64_t at = 0;
    std::vector<std::uint8_t> bytes;  // empty: the file is shown as it is
    std::uint64_t striles = 0;        // the most values the strip or tile offsets or byte counts claim
    // The bytes of [offset, offset + n) in `into`, as read from the file,
    // with the directory put in the original's place.
    void overlay(std::uint64_t offset, void* into, std::size_t n) const;
    // Fills [offset, offset + n) where it lies wholly in the header or the
    // directory read here, so that libtiff reads them as they were checked.
    bool serves(std::uint64_t offset, void* into, std::size_t n) const;
};

// Reads the first directory's entries before libtiff does and holds them to
// the budgets in tiff.h: the entries, the bytes of the tags kept, the strips
// or tiles for the picture's size. Throws DecodeError past one. A file whose
// header or directory cannot be read whole is shown to libtiff as it is, for
// libtiff to refuse in its own words.
TiffDirectory filteredDirectory(const ByteSource& src);

// Throws the refusal of a picture with more strips or tiles than maxTiffStriles.
[[noreturn]] void tooManyStriles();

}
