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

// The main window as the program starts it: built, loaded, shown.
struct AppWindow {
    std::unique_ptr<runtime::Form> form = app::createFrmPic();
    window::frmPic& frm = static_cast<window::frmPic&>(*form);

    AppWindow()
    {
        form->raiseLoad();
        form->Show();
    }
    QWidget* window() const { return form->impl().window(); }

    // A control by the name the design gives it, "Check1(2)" for an array member.
    runtime::Control byName(const QString& name) const
    {
        const auto member = [&](const char* array) { return name.mid(int(qstrlen(array)) + 1).chopped(1).toInt(); };
        if (name == "Command2") return frm.Command2;
        if (name == "Command1") return frm.Command1;
        if (name == "Combo1") return frm.Combo1;
        if (name == "Frame1") return frm.Frame1;
        if (name == "Frame2") return frm.Frame2;
        if (name == "File1") return frm.File1;
        if (name == "Dir1") return frm.Dir1;
        if (name == "Drive1") return frm.Drive1;
        if (name == "Image1") return frm.Image1;
        if (name.startsWith("Option1(")) return frm.Option1.Item(member("Option1"));
        if (name.startsWith("Check1(")) return frm.Check1.Item(member("Check1"));
        qFatal("no control %s in the window", qPrintable(name));
    }
    QWidget* widget(const QString& name) const { return widgetOf(byName(name)); }
};

}
