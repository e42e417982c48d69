// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Decoders that go straight from the file to the size on screen, one row at a
// time: a 48-megapixel bitmap is never held whole, and the time is little more
// than reading the bytes.

#include "imaging/bitmap.h"
#include "imaging/boxscaler.h"
#include "imaging/gif.h"
#include "imaging/source.h"
