// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "frmpic.h"

namespace app {

// What the program hands the runtime: names, locale and the startup window.
const forms::Project& project();

void Form_Load(frmPic& frm);
void Command1_Click(frmPic& frm);

}
