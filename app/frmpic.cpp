// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "frmpic.h"

#include "browse/browse.h"
#include "options/options.h"
#include "startup.h"
#include "windowdef.h"

#include <variant>

namespace app {

namespace {

using forms::Event;

// Builds the main window and wires its events from a constant table. Each row holds a target, an
// event and a handler, where Self stands for the form and the other targets are pointers to its
// members. createFrmPic constructs the form, then passes each row to connect, which binds by the
// target's type.
struct Self {};
using Target = std::variant<Self, forms::CommandButton frmPic::*, forms::ComboBox frmPic::*,
                            forms::FileListBox frmPic::*, forms::DirListBox frmPic::*,
                            forms::DriveListBox frmPic::*, forms::ControlArray<forms::CheckBox> frmPic::*,
                            forms::ControlArray<forms::OptionButton> frmPic::*>;
using Handler = std::variant<void (*)(frmPic&), void (*)(frmPic&, int)>;

// A control array needs a handler that takes an index; the form and single controls need one
// without. The types do not enforce this pairing, so a new row must keep it.
struct Binding {
    Target control;
    Event event;
    Handler handler;
};

// Every event the program handles, and nothing else.
const Binding bindings[] = {
    {Self{}, Event::Load, &Form_Load},
    {&frmPic::Drive1, Event::Change, &browse::Drive1_Change},
    {&frmPic::Dir1, Event::Change, &browse::Dir1_Change},
    {&frmPic::File1, Event::Click, &browse::File1_Click},
    {&frmPic::Combo1, Event::Click, &browse::Combo1_Click},
    {&frmPic::Check1, Event::Click, &options::Check1_Click},
    {&frmPic::Option1, Event::Click, &options::Option1_Click},
    {&frmPic::Command1, Event::Click, &Command1_Click},
    {&frmPic::Command2, Event::Click, &browse::Command2_Click},
};

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

void connect(frmPic& frm, const Binding& b)
{
    const auto single = std::get_if<void (*)(frmPic&)>(&b.handler);
    const auto indexed = std::get_if<void (*)(frmPic&, int)>(&b.handler);
    // The generic lambda would accept every target, but overload resolution prefers the exact Self
    // and the more specialised array form. Self's binding does not read the row's event.
    std::visit(Overload{
                   [&](Self) { frm.bindLoad([&frm, h = *single] { h(frm); }); },
                   [&]<class C>(forms::ControlArray<C> frmPic::*array) {
                       // The index is copied into each member's binding: a click on the member
                       // whose Index() is 2 calls the handler with 2.
                       for (const C& member : (frm.*array).members())
                           frm.bind(member, b.event, [&frm, h = *indexed, i = member.Index()] { h(frm, i); });
                   },
                   [&](auto member) { frm.bind(frm.*member, b.event, [&frm, h = *single] { h(frm); }); },
               },
               b.control);
}

}

// Members are initialised in the order the class declares them, whatever the order here, and after
// the base has received frmPicDef.
frmPic::frmPic()
    : forms::Form(frmPicDef),
      Command2(control<forms::CommandButton>(rowCommand2)),
      Command1(control<forms::CommandButton>(rowCommand1)),
      Combo1(control<forms::ComboBox>(rowCombo1)),
      Frame2(control<forms::Frame>(rowFrame2)),
      Option1(array<forms::OptionButton>("Option1")),
      Check1(array<forms::CheckBox>("Check1")),
      Frame1(control<forms::Frame>(rowFrame1)),
      File1(control<forms::FileListBox>(rowFile1)),
      Dir1(control<forms::DirListBox>(rowDir1)),
      Drive1(control<forms::DriveListBox>(rowDrive1)),
      Image1(control<forms::Image>(rowImage1))
{
}

std::unique_ptr<forms::Form> createFrmPic()
{
    auto frm = std::make_unique<frmPic>();
    for (const Binding& b : bindings)
        connect(*frm, b);
    return frm;
}

}
