// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <string>

namespace imaging {

class ByteSource;

// The stock BMP reader gives a picture, black where the data ran out, for a file
// cut short; this checks the layouts our own row decoder leaves to it (rows of
// the rarer depths, and whatever else is not streamable) so that such a file
// is refused instead. Run-length coded rows never go to it: we decode them,
// and refuse them there when cut short. Returns an empty text when the file is
// whole, or why not. It reads the header only and works out sizes without overflow.
std::string bmpDefect(const ByteSource& file);

}
