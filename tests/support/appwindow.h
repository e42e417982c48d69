// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "app/binding.h"
#include "app/startup.h"
#include "window/frmpic.h"
#include "qt/widgets.h"

#include <QString>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

namespace testsupport {

inline int px(int twips) { return int(std::lround(double(twips) / 15.0)); }

inline QWidget* widgetOf(const runtime::Control& c) { return c.impl()->widget(); }

// A control of `frm` by the name the design gives it, "Check1(2)" for an array member.
inline runtime::Control controlOf(const window::frmPic& frm, const QString& name)
{
    const auto member = [&](const char* array) { return name.mid(int(qstrlen(array)) + 1).chopped(1).toInt(); };
    if (name == "Command2")
        return frm.Command2;
    if (name == "Command1")
        return frm.Command1;
    if (name == "Combo1")
        return frm.Combo1;
    if (name == "Frame1")
        return frm.Frame1;
    if (name == "Frame2")
        return frm.Frame2;
    if (name == "File1")
        return frm.File1;
    if (name == "Dir1")
        return frm.Dir1;
    if (name == "Drive1")
        return frm.Drive1;
    if (name == "Image1")
        return frm.Image1;
    if (name.startsWith("Option1("))
        return frm.Option1.Item(member("Option1"));
    if (name.startsWith("Check1("))
        return frm.Check1.Item(member("Check1"));
    qFatal("no control %s in the window", qPrintable(name));
}

// The main window as the program starts it: built, loaded, shown.
// `drives` stands in for this machine's drives where a test gives its own.
struct AppWindow {
    std::unique_ptr<runtime::Form> form;
    window::frmPic& frm;

    explicit AppWindow(const runtime::detail::DriveSource* drives = nullptr)
        : form(app::createFrmPic(drives)), frm(static_cast<window::frmPic&>(*form))
    {
        form->raiseLoad();
        form->Show();
    }
    QWidget* window() const { return form->impl().window(); }
    runtime::Control byName(const QString& name) const { return controlOf(frm, name); }
    QWidget* widget(const QString& name) const { return widgetOf(byName(name)); }
};

// The main window with no handler bound, shown: its events reach no handler, so a
// test can count them where a handler would end the program ("EXIT").
struct BareWindow {
    window::frmPic frm;

    BareWindow() { frm.Show(); }
    QWidget* window() const { return frm.impl().window(); }
    QWidget* widget(const QString& name) const { return widgetOf(controlOf(frm, name)); }
};

}
