// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "browse.h"

#include "forms/runtime.h"

namespace browse {

void Drive1_Change(app::frmPic& frm)
{
    frm.Dir1.Path(frm.Drive1.Drive());
}

void Dir1_Change(app::frmPic& frm)
{
    frm.File1.Path(frm.Dir1.Path());
}

void Combo1_Click(app::frmPic& frm)
{
    frm.File1.Pattern(frm.Combo1.List(frm.Combo1.ListIndex()));
}

void File1_Click(app::frmPic& frm)
{
    try {
        const forms::String path = frm.Dir1.Path() + "/" + frm.File1.FileName();
        frm.Image1.Picture(forms::LoadPicture(path));
    } catch (const forms::RuntimeError&) {
        // A file that cannot be shown is passed over in silence; the picture stays.
    }
}

void Command2_Click(app::frmPic& frm)
{
    if (frm.File1.ListIndex() > 0)
        frm.File1.ListIndex(frm.File1.ListIndex() - 1);
}

}
