// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <stdexcept>
#include <string>

namespace runtime {

// A run-time error: the number of the runtime's error table and a plain description.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, const std::string& description, std::string reason = {});
    int number() const noexcept { return number_; }
    std::string description() const { return what(); }
    // The system's own words for the cause, where a system call failed.
    const std::string& reason() const noexcept { return reason_; }

private:
    int number_;
    std::string reason_;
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

// What a user reads when a folder or drive will not open: the thing and the reason.
std::string cannotOpenFolder(const std::string& folder, const RuntimeError& error);
std::string driveNotReady(const std::string& drive, const RuntimeError& error);

}
