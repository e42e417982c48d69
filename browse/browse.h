// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "app/frmpic.h"

// Keeping the drive, folder and file lists in step, and showing the chosen picture.
namespace browse {

void Drive1_Change(app::frmPic& frm);
void Dir1_Change(app::frmPic& frm);
void Combo1_Click(app::frmPic& frm);
void File1_Click(app::frmPic& frm);
void Command2_Click(app::frmPic& frm);

}
