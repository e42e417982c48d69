// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "window/frmpic.h"

#include "window/windowdef.h"

namespace window {

// Builds the main window from its definition table. The runtime::Form base is constructed first
// with frmPicDef, and the members are then bound through it: single controls by Row number,
// Option1 and Check1 by the name their elements share.
frmPic::frmPic(const runtime::detail::DriveSource* drives)
    : runtime::Form(frmPicDef, drives), Command2(control<runtime::CommandButton>(rowCommand2)),
      Command1(control<runtime::CommandButton>(rowCommand1)), Combo1(control<runtime::ComboBox>(rowCombo1)),
      Frame2(control<runtime::Frame>(rowFrame2)), Option1(array<runtime::OptionButton>("Option1")),
      Check1(array<runtime::CheckBox>("Check1")), Frame1(control<runtime::Frame>(rowFrame1)),
      File1(control<runtime::FileListBox>(rowFile1)), Dir1(control<runtime::DirListBox>(rowDir1)),
      Drive1(control<runtime::DriveListBox>(rowDrive1)), Image1(control<runtime::Image>(rowImage1))
{
}

}
