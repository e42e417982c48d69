// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime/types.h"

#include <cmath>

namespace runtime::detail {

// A length in twips as the pixels the window is laid out in, to the nearest.
inline int twipsToPixels(double twips) { return int(std::lround(twips / twipsPerPixel)); }

}
