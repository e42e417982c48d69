// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/runtime.h"

#include "qt/msgbox.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace runtime {

namespace {

// Holds the runtime's process-wide state, the application title and a replaceable set of services
// for message boxes, program end and error lines, and sends the built-in calls through it. A
// standard exception thrown in an event handler is caught by raiseEvent, turned into a
// RuntimeError where it is not one, and given to reportError, which shows the box, writes the line
// and ends with status 1. A ServicesOverride swaps services for its lifetime.
String& title()
{
    static String t;
    return t;
}

Services defaults()
{
    return {
        detail::showBox,
        [](int status) {
            // _Exit runs no atexit handlers or static destructors and may leave stdio buffers
            // unwritten, so they are flushed first.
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

String AppTitle() { return title().empty() ? QCoreApplication::applicationName().toStdString() : title(); }

void setAppTitle(const String& t) { title() = t; }

Color QBColor(int n)
{
    static constexpr Color palette[16] = {
        rgb(0, 0, 0),     rgb(0, 0, 128),     rgb(0, 128, 0),     rgb(0, 128, 128),   rgb(128, 0, 0), rgb(128, 0, 128),
        rgb(128, 128, 0), rgb(192, 192, 192), rgb(128, 128, 128), rgb(0, 0, 255),     rgb(0, 255, 0), rgb(0, 255, 255),
        rgb(255, 0, 0),   rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(255, 255, 255),
    };
    if (n < 0 || n > 15)
        throw RuntimeError(err::InvalidArgument,
                           "Invalid procedure call or argument: QBColor(" + std::to_string(n) + ")");
    return palette[n];
}

int MsgBox(const String& prompt, int buttons, const String& boxTitle)
{
    return current().msgBox(prompt, buttons, boxTitle.empty() ? AppTitle() : boxTitle);
}

void End() { current().end(0); }

const Services& services() { return current(); }

// Empty functions in the replacement leave the current service in place, so one can be swapped
// alone. The destructor assigns saved_ back, so nested overrides must end in reverse order.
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
    // bad_alloc derives from std::exception, so its handler has to come first to be reported as
    // out of memory.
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
