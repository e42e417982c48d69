// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "window/frmpic.h"

namespace app {

// What the program hands the runtime: names, locale and the startup window.
const runtime::Project& project();

void Form_Load(window::frmPic& frm);
void Command1_Click(window::frmPic& frm);

}
