// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// What a handler may include: the window and the runtime. Builds, so that the
// probes above fail for what they include and nothing else.
#include "runtime/runtime.h"
#include "window/frmpic.h"

void probe(window::frmPic& frm) { frm.Image1.Picture(runtime::LoadPicture(frm.Dir1.Path())); }
