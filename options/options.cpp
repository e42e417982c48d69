// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "options/options.h"

#include "runtime/runtime.h"
#include "window/windowdef.h"

namespace options {

namespace {
// The file list's height as the window's table designs it.
runtime::Single listHeight() { return runtime::Single(window::controlDefs[window::rowFile1].rect.height); }
}

void Check1_Click(window::frmPic& frm, int)
{
    // The height goes back after each setting: a new font may make a list keep whole rows only.
    frm.File1.FontBold(frm.Check1.Item(0).Value() == runtime::CheckBox::Checked);
    frm.File1.Height(listHeight());
    frm.File1.BackColor(frm.Check1.Item(1).Value() == runtime::CheckBox::Checked ? runtime::QBColor(5)
                                                                                 : runtime::QBColor(15));
    frm.File1.Height(listHeight());
    frm.File1.FontName(frm.Check1.Item(2).Value() == runtime::CheckBox::Checked ? "David" : "Narkisim");
    frm.File1.Height(listHeight());
    frm.File1.FontSize(frm.Check1.Item(3).Value() == runtime::CheckBox::Checked ? 8 : 20);
    frm.File1.Height(listHeight());
}

void Option1_Click(window::frmPic& frm, int)
{
    if (frm.Option1.Item(0).Value())
        frm.Frame1.Visible(true);
    else if (frm.Option1.Item(1).Value())
        frm.Frame1.Visible(false);
}

}
