// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/msgbox.h"

#include "runtime/runtime.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace runtime::detail {

namespace {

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

}
