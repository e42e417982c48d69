// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "browse/browse.h"

#include "runtime/runtime.h"

namespace browse {

void Drive1_Change(window::frmPic& frm)
{
    const runtime::String drive = frm.Drive1.Drive();
    try {
        frm.Dir1.Path(drive);
    } catch (const runtime::RuntimeError& e) {
        // A drive that will not open is no reason to end the program: say so and
        // go back to the drive of the folder that is open.
        runtime::MsgBox(e.message(), runtime::mb::Exclamation);
        try {
            frm.Drive1.Drive(frm.Dir1.Path());
        } catch (const runtime::RuntimeError&) {
            // The open folder is gone too; the drive list stays where it is.
        }
    }
}

void Dir1_Change(window::frmPic& frm)
{
    const runtime::String folder = frm.Dir1.Path();
    try {
        frm.File1.Path(folder);
    } catch (const runtime::RuntimeError& e) {
        runtime::MsgBox(e.message(), runtime::mb::Exclamation);
        // Back to the last folder that opened, which the file list still shows,
        // and to its drive, so that the three lists agree again.
        const runtime::String last = frm.File1.Path();
        if (last == folder)
            return;
        try {
            frm.Dir1.Path(last);
            frm.Drive1.Drive(last);
        } catch (const runtime::RuntimeError&) {
            // That one is gone too; the lists stay as they are.
        }
    }
}

void Combo1_Click(window::frmPic& frm)
{
    const runtime::String pattern = frm.Combo1.List(frm.Combo1.ListIndex());
    try {
        frm.File1.Pattern(pattern);
    } catch (const runtime::RuntimeError& e) {
        // The folder on show was removed or made unreadable: the filter still
        // holds, the list is empty, and the user hears why.
        runtime::MsgBox(e.message(), runtime::mb::Exclamation);
    }
}

void File1_Click(window::frmPic& frm)
{
    try {
        // "/" is this platform's separator; a root folder gives "//", read as one.
        const runtime::String path = frm.Dir1.Path() + "/" + frm.File1.FileName();
        frm.Image1.Picture(runtime::LoadPicture(path));
    } catch (const runtime::RuntimeError&) {
        // A file that cannot be shown is passed over in silence; the picture stays.
    }
}

void Command2_Click(window::frmPic& frm)
{
    if (frm.File1.ListIndex() > 0)
        frm.File1.ListIndex(frm.File1.ListIndex() - 1);
}

}
