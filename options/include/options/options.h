// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "window/frmpic.h"

// The file list's look and the Classic/Advanced layouts.
namespace options {

void Check1_Click(window::frmPic& frm, int Index);
void Option1_Click(window::frmPic& frm, int Index);

}
