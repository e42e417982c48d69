// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/runtime.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace runtime {

namespace {

String& title()
{
    static String t;
    return t;
}

struct Choice {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<Choice> choicesOf(int buttons)
{
    using B = QMessageBox;
    switch (buttons & 7) {
    case mb::OKCancel: return {{B::Ok, mb::OK}, {B::Cancel, mb::Cancel}};
    case mb::AbortRetryIgnore: return {{B::Abort, mb::Abort}, {B::Retry, mb::Retry}, {B::Ignore, mb::Ignore}};
    case mb::YesNoCancel: return {{B::Yes, mb::Yes}, {B::No, mb::No}, {B::Cancel, mb::Cancel}};
    case mb::YesNo: return {{B::Yes, mb::Yes}, {B::No, mb::No}};
    case mb::RetryCancel: return {{B::Retry, mb::Retry}, {B::Cancel, mb::Cancel}};
    default: return {{B::Ok, mb::OK}};
    }
}

QMessageBox::Icon iconOf(int buttons)
{
    switch (buttons & 0x70) {
    case mb::Critical: return QMessageBox::Critical;
    case mb::Question: return QMessageBox::Question;
    case mb::Exclamation: return QMessageBox::Warning;
    case mb::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int showBox(const String& prompt, int buttons, const String& boxTitle)
{
    QMessageBox box(iconOf(buttons), QString::fromStdString(boxTitle), QString::fromStdString(prompt),
                    QMessageBox::NoButton, QApplication::activeWindow());
    const std::vector<Choice> choices = choicesOf(buttons);
    for (const Choice& c : choices)
        box.addButton(c.button);
    const size_t preferred = (buttons & mb::DefaultButton3) ? 2 : (buttons & mb::DefaultButton2) ? 1 : 0;
    box.setDefaultButton(choices[std::min(preferred, choices.size() - 1)].button);
    // A box that comes up while no window of ours is active, as an error report at
    // start does, is not given the keyboard by itself: Enter would do nothing.
    QTimer::singleShot(0, &box, [&box] {
        box.activateWindow();
        box.defaultButton()->setFocus(Qt::ActiveWindowFocusReason);
    });
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Choice& c : choices)
        if (c.button == clicked)
            return c.answer;
    // Closed from its title bar or with Esc: the answer of the box's escape button.
    return choices.size() == 1 ? choices.front().answer : mb::Cancel;
}

Services defaults()
{
    return {
        showBox,
        [](int status) {
            std::fflush(nullptr);
            std::_Exit(status);
        },
        [](const String& line) { std::cerr << line << std::endl; },
    };
}

Services& current()
{
    static Services s = defaults();
    return s;
}

}

String AppTitle()
{
    return title().empty() ? QCoreApplication::applicationName().toStdString() : title();
}

void setAppTitle(const String& t) { title() = t; }

Color QBColor(int n)
{
    static constexpr Color palette[16] = {
        rgb(0, 0, 0),       rgb(0, 0, 128),     rgb(0, 128, 0),     rgb(0, 128, 128),
        rgb(128, 0, 0),     rgb(128, 0, 128),   rgb(128, 128, 0),   rgb(192, 192, 192),
        rgb(128, 128, 128), rgb(0, 0, 255),     rgb(0, 255, 0),     rgb(0, 255, 255),
        rgb(255, 0, 0),     rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(255, 255, 255),
    };
    if (n < 0 || n > 15)
        throw RuntimeError(err::InvalidArgument, "Invalid procedure call or argument: QBColor(" + std::to_string(n) + ")");
    return palette[n];
}

int MsgBox(const String& prompt, int buttons, const String& boxTitle)
{
    return current().msgBox(prompt, buttons, boxTitle.empty() ? AppTitle() : boxTitle);
}

void End() { current().end(0); }

const Services& services() { return current(); }

ServicesOverride::ServicesOverride(Services replacement) : saved_(current())
{
    Services& s = current();
    if (replacement.msgBox)
        s.msgBox = std::move(replacement.msgBox);
    if (replacement.end)
        s.end = std::move(replacement.end);
    if (replacement.errorLine)
        s.errorLine = std::move(replacement.errorLine);
}

ServicesOverride::~ServicesOverride() { current() = saved_; }

void reportError(const RuntimeError& error)
{
    const String line = "Run-time error '" + std::to_string(error.number()) + "': " + error.description();
    current().msgBox(line, mb::Critical, AppTitle());
    current().errorLine(line);
    current().end(1);
}

void raiseEvent(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const RuntimeError& e) {
        reportError(e);
    } catch (const std::bad_alloc&) {
        reportError(RuntimeError(err::OutOfMemory, "Out of memory"));
    } catch (const std::exception& e) {
        reportError(RuntimeError(err::InternalError, std::string("Internal error: ") + e.what()));
    }
}

}
