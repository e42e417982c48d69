// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "app/frmpic.h"

// The file list's look and the Classic/Advanced layouts.
namespace options {

void Check1_Click(app::frmPic& frm, int Index);
void Option1_Click(app::frmPic& frm, int Index);

}
