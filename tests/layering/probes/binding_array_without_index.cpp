// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// A control array bound to a handler that takes no index: must not compile.
#include "app/binding.h"

void plain(window::frmPic&) {}
const app::Binding row = app::on(&window::frmPic::Check1, runtime::Event::Click, &plain);
