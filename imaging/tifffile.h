// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"
#include "tiffdirectory.h"

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace imaging::tiff {

// One open file as libtiff reads it, and what the library said about it.
struct Handle {
    const ByteSource* src = nullptr;
    TiffDirectory dir;  // shown in the place of the file's first directory
    std::uint64_t at = 0;
    // Past the header every error, and every warning but the harmless ones,
    // means the pixels cannot be trusted. While the directory is read, the
    // library's complaints are about tags it then ignores or guesses; what
    // the layout needs is checked after it.
    bool decoding = false;
    std::string opening;  // the first complaint while opening
    std::string spoilt;   // why the pixels cannot be shown, once they cannot
    bool overBudget = false;
};

// The file opened by libtiff, its first directory read; closed when it goes.
class Tiff {
public:
    // `lazy`: libtiff reads no strip or tile offsets until asked for one, as
    // a worker's handle, which takes them from the drawing thread's.
    explicit Tiff(const ByteSource& src, bool lazy = false);
    ~Tiff() { TIFFClose(tif_); }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    TIFF* get() const { return tif_; }
    const ByteSource& source() const { return *f_.src; }
    std::uint64_t fileSize() const { return f_.src->size(); }
    const TiffDirectory& directory() const { return f_.dir; }
    // Where a strip or tile as stored is read for the library to decode.
    std::vector<std::uint8_t>& stored() { return stored_; }
    void startDecoding() { f_.decoding = true; }
    // Throws when a call failed or the library said the pixels cannot be trusted.
    void check(bool ok) const
    {
        if (!ok || !f_.spoilt.empty())
            refuse();
    }

private:
    // Throws the user's words for what the library said.
    [[noreturn]] void refuse() const;

    Handle f_;  // where the callbacks find it, so it never moves
    TIFF* tif_ = nullptr;
    std::vector<std::uint8_t> stored_;
};

}
