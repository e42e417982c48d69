// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime.h"

#include <cstdint>

class QByteArray;

namespace forms::detail {

// Past these no real picture goes; a header that claims more is refused before
// any memory is taken for it.
inline constexpr std::int64_t maxPicturePixels = std::int64_t(1) << 28;
inline constexpr std::int64_t maxPictureFileBytes = std::int64_t(1) << 31;

// The format of a picture from its first bytes, or nullptr.
const char* sniffFormat(const QByteArray& head);

}
