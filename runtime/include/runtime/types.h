// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <cstdint>
#include <string>

namespace runtime {

// Texts are UTF-8; file and folder names are the file system's own bytes, which
// need not be valid UTF-8, so they pass through untouched.
using String = std::string;

// 0x00BBGGRR, red in the low byte.
using Color = std::uint32_t;

using Single = float;

constexpr Color rgb(int r, int g, int b) { return Color(r & 0xFF) | Color(g & 0xFF) << 8 | Color(b & 0xFF) << 16; }
constexpr int red(Color c) { return int(c & 0xFF); }
constexpr int green(Color c) { return int(c >> 8 & 0xFF); }
constexpr int blue(Color c) { return int(c >> 16 & 0xFF); }

// 1/1440 inch; 15 to a device-independent pixel.
constexpr int twipsPerPixel = 15;

}
