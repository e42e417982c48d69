// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// A single control bound to a handler that takes an index: must not compile.
#include "app/binding.h"

void indexed(window::frmPic&, int) {}
const app::Binding row = app::on(&window::frmPic::Command1, runtime::Event::Click, &indexed);
