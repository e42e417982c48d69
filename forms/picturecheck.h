// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace forms::detail {

// The stock BMP and GIF readers give a picture, black where the data ran out,
// for a file cut short; these walk the file's structure so that such a file is
// refused instead. Each returns an empty text when the file is whole, or why not.
std::string bmpDefect(std::span<const std::uint8_t> file);
std::string gifDefect(std::span<const std::uint8_t> file);

}
