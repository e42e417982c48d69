// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "app/binding.h"

#include "app/startup.h"
#include "browse/browse.h"
#include "options/options.h"

namespace app {

// Builds the main window and binds its events to their handlers. Each table row is a function that
// takes a form and makes the bindings for one control, one control array or the Load event.
// Without an argument, the drive source is null.
std::unique_ptr<runtime::Form> createFrmPic() { return createFrmPic(nullptr); }

std::unique_ptr<runtime::Form> createFrmPic(const runtime::detail::DriveSource* drives)
{
    using runtime::Event;
    using window::frmPic;
    // Every event the program handles, and nothing else.
    static const Binding bindings[] = {
        onLoad(&Form_Load),
        on(&frmPic::Drive1, Event::Change, &browse::Drive1_Change),
        on(&frmPic::Dir1, Event::Change, &browse::Dir1_Change),
        on(&frmPic::File1, Event::Click, &browse::File1_Click),
        on(&frmPic::Combo1, Event::Click, &browse::Combo1_Click),
        on(&frmPic::Check1, Event::Click, &options::Check1_Click),
        on(&frmPic::Option1, Event::Click, &options::Option1_Click),
        on(&frmPic::Command1, Event::Click, &Command1_Click),
        on(&frmPic::Command2, Event::Click, &browse::Command2_Click),
    };
    auto frm = std::make_unique<frmPic>(drives);
    // The bound handlers keep a reference to this form; returning the unique_ptr moves only the
    // pointer, so the reference stays valid.
    for (const Binding& connect : bindings)
        connect(*frm);
    return frm;
}

}
