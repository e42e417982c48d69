// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "app/startup.h"

#include "app/binding.h"
#include "app/version.h"
#include "runtime/runtime.h"

namespace app {

const runtime::Project& project()
{
    static const runtime::Project p = {
        "Lumora", "Lumora", version, "Orvandel", "en_US", "org.orvandel.Lumora", [] { return createFrmPic(); },
    };
    return p;
}

void Form_Load(window::frmPic& frm)
{
    try {
        frm.File1.Pattern("*.bmp;*.gif");
    } catch (const runtime::RuntimeError&) {
        // The folder the program starts in may be one that can be entered but not
        // listed: the window opens all the same, with the file list empty.
    }
    frm.Combo1.AddItem("*.bmp;*.gif");
    frm.Combo1.AddItem("*.bmp");
    frm.Combo1.AddItem("*.gif");
    frm.Combo1.AddItem("*.*");
    frm.File1.FontSize(20);
}

void Command1_Click(window::frmPic&)
{
    runtime::MsgBox("Thank You For Using Lumora 1.0!", runtime::mb::OKOnly, "GoodBye");
    runtime::End();
}

}
