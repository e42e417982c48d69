// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <QImageIOHandler>

#include <cstdint>

namespace imaging::bytes {

// Reads exact byte counts or throws DecodeError, builds integers byte by byte so the host's byte
// order and alignment don't matter, and maps orientation numbers to Qt's flags.
inline void readExactly(const ByteSource& src, std::uint64_t offset, void* into, size_t n)
{
    if (src.read(offset, into, n) != n)
        throw DecodeError{"the file ends too soon"};
}

inline std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
// The halves are already 32 bits wide, so the shift loses nothing: 78 56 34 12 gives 0x12345678.
inline std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// An Orientation value (TIFF's tag, EXIF's) as Qt's readers map it; a value
// out of range is no turn.
inline QImageIOHandler::Transformations turnOf(std::uint32_t orientation)
{
    using T = QImageIOHandler;
    switch (orientation) {
    case 2: return T::TransformationMirror;
    case 3: return T::TransformationRotate180;
    case 4: return T::TransformationFlip;
    // From here to 8 each value carries the Rotate90 bit, Rotate270 included, which turnedHeader
    // tests to swap width and height.
    case 5: return T::TransformationFlipAndRotate90;
    case 6: return T::TransformationRotate90;
    case 7: return T::TransformationMirrorAndRotate90;
    case 8: return T::TransformationRotate270;
    default: return T::TransformationNone;
    }
}

}
