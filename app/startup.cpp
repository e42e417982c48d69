// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "startup.h"

#include "forms/runtime.h"

namespace app {

const forms::Project& project()
{
    static const forms::Project p = {
        "Lumora", "Lumora", "1.00", "Orvandel", "en_US", "org.orvandel.Lumora", createFrmPic,
    };
    return p;
}

void Form_Load(frmPic& frm)
{
    try {
        frm.File1.Pattern("*.bmp;*.gif");
    } catch (const forms::RuntimeError&) {
        // The folder the program starts in may be one that can be entered but not
        // listed: the window opens all the same, with the file list empty.
    }
    frm.Combo1.AddItem("*.bmp;*.gif");
    frm.Combo1.AddItem("*.bmp");
    frm.Combo1.AddItem("*.gif");
    frm.Combo1.AddItem("*.*");
    frm.File1.FontSize(20);
}

void Command1_Click(frmPic&)
{
    forms::MsgBox("Thank You For Using Lumora 1.0!", forms::mb::OKOnly, "GoodBye");
    forms::End();
}

}
