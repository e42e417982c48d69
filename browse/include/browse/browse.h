// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "window/frmpic.h"

// Keeping the drive, folder and file lists in step, and showing the chosen picture.
namespace browse {

void Drive1_Change(window::frmPic& frm);
void Dir1_Change(window::frmPic& frm);
void Combo1_Click(window::frmPic& frm);
void File1_Click(window::frmPic& frm);
void Command2_Click(window::frmPic& frm);

}
