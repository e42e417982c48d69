// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// A handler reaching the runtime's widgets: must not build.
#include "qt/widgets.h"
