// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <cstddef>
#include <string>

namespace imaging {

class ByteSource;

// The stock BMP reader gives a picture, black where the data ran out, for a file
// cut short; this walks the layouts our own row decoder leaves to it (run-length
// coded rows and the rarer depths) so that such a file is refused instead.
// Returns an empty text when the file is whole, or why not. It reads at most
// bmpCheckChunk bytes at a time and walks run-length rows only as far as the
// picture's last pixel, so a huge or sparse file costs no more than its picture.
std::string bmpDefect(const ByteSource& file);

inline constexpr size_t bmpCheckChunk = size_t(64) << 10;

}
