// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/form.h"

#include "qt/form.h"
#include "qt/style.h"

#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace runtime {

using namespace detail;

namespace {

// Takes a program's window from definition to exit and routes its events. Start sets up Qt, builds
// the form through the project's startup function, raises Load, shows the window and enters the
// event loop. Handlers given to bind or bindLoad run through raiseEvent, and typed control handles
// rest on the lookups in checked and membersOf.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}

Form::Form(const FormDef& def, const detail::DriveSource* drives) : impl_(std::make_unique<FormImpl>(def, drives)) {}
Form::~Form() = default;

String Form::Caption() const { return impl_->window()->windowTitle().toStdString(); }

void Form::Show()
{
    QWidget* w = impl_->window();
    w->show();
}

bool Form::Visible() const { return impl_->window()->isVisible(); }

ControlImpl* Form::checked(int row, Kind kind) const
{
    const auto& rows = impl_->rows();
    // The range test comes first so that a bad row never reaches the lookup: with five rows, -1
    // and 5 both throw.
    if (row < 0 || row >= int(rows.size()) || rows[size_t(row)]->kind() != kind)
        throw std::logic_error("window definition row " + std::to_string(row) + " is not of that kind");
    return rows[size_t(row)];
}

std::vector<ControlImpl*> Form::membersOf(std::string_view name, Kind kind) const
{
    std::vector<ControlImpl*> members;
    for (ControlImpl* c : impl_->rows())
        if (c->name() == name && c->kind() == kind)
            members.push_back(c);
    // The definition may give an array's members in any order; callers get them by ascending
    // index.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->index() < b->index(); });
    return members;
}

void Form::bind(const Control& control, Event event, std::function<void()> handler)
{
    if (event == Event::Load)
        return bindLoad(std::move(handler));  // raiseLoad runs it through the event layer
    ControlImpl* c = control.impl();
    // Both connections below name the control as context too, so Qt drops them when the control is
    // destroyed.
    auto run = [h = std::move(handler)] { raiseEvent(h); };
    if (event == Event::Click)
        QObject::connect(c, &ControlImpl::Click, c, run);
    else
        QObject::connect(c, &ControlImpl::Change, c, run);
}

void Form::bindLoad(std::function<void()> handler) { impl_->load.push_back(std::move(handler)); }

void Form::raiseLoad()
{
    for (const auto& h : impl_->load)
        raiseEvent(h);
}

void prepare(const Project& project)
{
    QCoreApplication::setApplicationName(text(project.name));
    QCoreApplication::setApplicationVersion(text(project.version));
    QCoreApplication::setOrganizationName(text(project.organization));
    QGuiApplication::setDesktopFileName(text(project.desktopFileName));
    QLocale::setDefault(QLocale(text(project.locale)));
    setAppTitle(String(project.title));
    installLook();
}

void Start(const char* programPath, const Project& project)
{
    // std::exit does not unwind this function's locals, so the inner block destroys the form, then
    // the application it depends on, and only the status outlives them.
    int status = 0;
    {
        int argc = 1;
        char* argv[] = {const_cast<char*>(programPath), nullptr};
        QApplication app(argc, argv);
        prepare(project);
        std::unique_ptr<Form> form = project.startup();
        form->raiseLoad();
        form->Show();
        status = app.exec();
    }
    std::fflush(nullptr);
    std::exit(status);
}

}
