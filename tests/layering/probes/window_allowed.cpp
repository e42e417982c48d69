// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// What the window's own code may include: its headers, the runtime's and the
// pictures. Builds, so that the probe beside it fails for what it includes.
#include "runtime/form.h"
#include "window/windowdef.h"

namespace {
#include "uparrow.xpm"
}

runtime::Xpm probe() { return uparrow_xpm; }
