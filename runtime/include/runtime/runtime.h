// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime/errors.h"
#include "runtime/types.h"

#include <functional>
#include <memory>

namespace imaging {
class PictureData;
}

namespace runtime {

// A loaded picture, shared by reference: copies share one image.
class StdPicture {
public:
    StdPicture() = default;
    explicit StdPicture(std::shared_ptr<const imaging::PictureData> data) : d_(std::move(data)) {}
    bool empty() const noexcept { return !d_; }
    int Width() const;  // pixels
    int Height() const;
    const imaging::PictureData* data() const noexcept { return d_.get(); }
    // For a draw on another thread, which must keep the data alive while it runs.
    const std::shared_ptr<const imaging::PictureData>& shared() const noexcept { return d_; }
    bool operator==(const StdPicture& other) const noexcept { return d_ == other.d_; }

private:
    std::shared_ptr<const imaging::PictureData> d_;
};

// Loads a picture file. An empty name gives an empty picture; a file that is
// missing, unreadable or not a picture raises a RuntimeError.
StdPicture LoadPicture(const String& fileName = {});

// Colour n (0 to 15) of the 16-colour palette.
Color QBColor(int n);

// MsgBox buttons and icons, and the answers.
namespace mb {
inline constexpr int OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
inline constexpr int Critical = 16, Question = 32, Exclamation = 48, Information = 64;
inline constexpr int DefaultButton2 = 256, DefaultButton3 = 512;
inline constexpr int OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
}

// A modal message box; an empty title gives the program's title. Returns the answer.
int MsgBox(const String& prompt, int buttons = mb::OKOnly, const String& title = {});

// Ends the program at once with exit status 0.
void End();

// The program's title, as message boxes and the error report show it.
String AppTitle();
void setAppTitle(const String& title);

// The services the runtime ends in. Tests replace them to watch a handler
// show a box or end the program without ending the test process.
struct Services {
    std::function<int(const String& prompt, int buttons, const String& title)> msgBox;
    std::function<void(int status)> end;
    std::function<void(const String& line)> errorLine;
};
const Services& services();

class ServicesOverride {
public:
    explicit ServicesOverride(Services replacement);
    ~ServicesOverride();
    ServicesOverride(const ServicesOverride&) = delete;
    ServicesOverride& operator=(const ServicesOverride&) = delete;

private:
    Services saved_;
};

// The default report of an untrapped error: a box with the program's title and
// the error, the same line on standard error, then the end with status 1.
void reportError(const RuntimeError& error);

// Runs one event handler; what it leaves untrapped goes to reportError.
void raiseEvent(const std::function<void()>& handler) noexcept;

}
