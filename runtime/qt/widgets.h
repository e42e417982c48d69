// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The Qt side of the runtime: one widget class per control kind, by family.

#include "qt/buttons.h"
#include "qt/combos.h"
#include "qt/control.h"
#include "qt/form.h"
#include "qt/image.h"
#include "qt/lists.h"
#include "qt/names.h"
