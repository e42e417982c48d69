// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime/form.h"

namespace window {

// The main window and its controls by their names.
class frmPic : public runtime::Form {
public:
    explicit frmPic(const runtime::detail::DriveSource* drives = nullptr);

    runtime::CommandButton Command2;
    runtime::CommandButton Command1;
    runtime::ComboBox Combo1;
    runtime::Frame Frame2;
    runtime::ControlArray<runtime::OptionButton> Option1;
    runtime::ControlArray<runtime::CheckBox> Check1;
    runtime::Frame Frame1;
    runtime::FileListBox File1;
    runtime::DirListBox Dir1;
    runtime::DriveListBox Drive1;
    runtime::Image Image1;
};

}
