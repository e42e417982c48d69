// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace runtime {

// A run-time error: the number of the runtime's error table and a plain description.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, const std::string& description, std::string reason = {});
    int number() const noexcept { return number_; }
    std::string description() const { return what(); }
    // The system's own words for the cause, where a system call failed.
    const std::string& reason() const noexcept { return reason_; }
    // What the user is told of it in a message box: the thing and the reason,
    // where the runtime knows the thing (a folder or drive that will not
    // open); else the description.
    std::string message() const { return message_.empty() ? description() : message_; }
    void setMessage(std::string message) { message_ = std::move(message); }

private:
    int number_;
    std::string reason_, message_;
};

namespace err {
inline constexpr int InvalidArgument = 5;
inline constexpr int OutOfMemory = 7;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int FileNotFound = 53;
inline constexpr int InternalError = 51;
inline constexpr int DeviceUnavailable = 68;
inline constexpr int DiskNotReady = 71;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int ObjectNotSet = 91;
inline constexpr int NoSuchArrayElement = 340;
inline constexpr int InvalidPropertyValue = 380;
inline constexpr int InvalidPicture = 481;
}

// The error that a failed system call on `what` (a file or folder) gives,
// with the system's reason in plain words.
RuntimeError errorFromErrno(int errnum, const std::string& what);

}
