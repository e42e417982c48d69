// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// A handler reaching the decoders beneath the runtime: must not build.
#include "imaging/picture.h"
