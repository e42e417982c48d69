// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Rows that pair rightly compile, so the two above fail for the pairing alone.
#include "app/binding.h"

void plain(window::frmPic&) {}
void indexed(window::frmPic&, int) {}
const app::Binding rows[] = {
    app::on(&window::frmPic::Command1, runtime::Event::Click, &plain),
    app::on(&window::frmPic::Check1, runtime::Event::Click, &indexed),
};
