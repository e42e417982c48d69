// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Keys and clicks as a user gives them: to the top-level window, which Qt routes
// to the focus widget or the widget under the pointer as it does for the X
// server's events. Sending to an inner child takes a path real input never takes.

#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testsupport {

inline QWindow* windowOf(const QWidget* w)
{
    QWidget* top = w->window();
    return top->windowHandle();
}

inline void press(const QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(windowOf(anyInWindow), key, mods);
}

inline void type(const QWidget* anyInWindow, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(windowOf(anyInWindow), c.toLatin1());
}

// A click at `at` in `target`'s coordinates (its centre by default), given to its window.
inline void click(const QWidget* target, QPoint at = {-1, -1}, Qt::KeyboardModifiers mods = {})
{
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    QTest::mouseClick(windowOf(target), Qt::LeftButton, mods, target->mapTo(target->window(), at));
}

inline void doubleClick(const QWidget* target, QPoint at = {-1, -1})
{
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    QTest::mouseDClick(windowOf(target), Qt::LeftButton, {}, target->mapTo(target->window(), at));
}

}
