// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "forms/form.h"

namespace app {

// The main window and its controls by their names.
class frmPic : public forms::Form {
public:
    frmPic();

    forms::CommandButton Command2;
    forms::CommandButton Command1;
    forms::ComboBox Combo1;
    forms::Frame Frame2;
    forms::ControlArray<forms::OptionButton> Option1;
    forms::ControlArray<forms::CheckBox> Check1;
    forms::Frame Frame1;
    forms::FileListBox File1;
    forms::DirListBox Dir1;
    forms::DriveListBox Drive1;
    forms::Image Image1;
};

// Builds the window from its definition and connects every event to its handler.
std::unique_ptr<forms::Form> createFrmPic();

}
