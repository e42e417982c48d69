// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/source.h"

#include <cstdint>

namespace imaging::bytes {

inline void readExactly(const ByteSource& src, std::uint64_t offset, void* into, size_t n)
{
    if (src.read(offset, into, n) != n)
        throw DecodeError{"the file ends too soon"};
}

inline std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
inline std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

}
