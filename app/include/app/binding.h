// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "window/frmpic.h"

#include <concepts>
#include <functional>

namespace app {

// One row of the binding table: connects one event of the main window or one of
// its controls to its handler. Rows are made only by `on` and `onLoad`, which pair
// a single control with a plain handler and a control array with a handler that
// takes the member's index; any other pairing does not compile.
using Binding = std::function<void(window::frmPic&)>;

using Handler = void (*)(window::frmPic&);
using IndexedHandler = void (*)(window::frmPic&, int);

template <class C>
concept SingleControl = std::derived_from<C, runtime::Control>;

template <SingleControl C>
Binding on(C window::frmPic::*control, runtime::Event event, Handler handler)
{
    return [=](window::frmPic& frm) { frm.bind(frm.*control, event, [&frm, handler] { handler(frm); }); };
}

template <class C>
Binding on(runtime::ControlArray<C> window::frmPic::*array, runtime::Event event, IndexedHandler handler)
{
    return [=](window::frmPic& frm) {
        for (const C& member : (frm.*array).members())
            frm.bind(member, event, [&frm, handler, i = member.Index()] { handler(frm, i); });
    };
}

inline Binding onLoad(Handler handler)
{
    return [=](window::frmPic& frm) { frm.bindLoad([&frm, handler] { handler(frm); }); };
}

// Builds the main window from its definition and connects every event of the
// binding table to its handler; `drives`, where a test gives its own, lists the
// drive list's drives in place of this machine's.
std::unique_ptr<runtime::Form> createFrmPic();
std::unique_ptr<runtime::Form> createFrmPic(const runtime::detail::DriveSource* drives);

}
