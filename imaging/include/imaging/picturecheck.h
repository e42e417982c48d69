// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace imaging {

// The stock BMP reader gives a picture, black where the data ran out, for a file
// cut short; this walks the layouts our own row decoder leaves to it (run-length
// coded rows and the rarer depths) so that such a file is refused instead.
// Returns an empty text when the file is whole, or why not.
std::string bmpDefect(std::span<const std::uint8_t> file);

}
