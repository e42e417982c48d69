// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/errors.h"

#include "asruntimeerror.h"

#include <cerrno>
#include <cstring>

namespace runtime {

RuntimeError::RuntimeError(int number, const std::string& description, std::string reason)
    : std::runtime_error(description), number_(number), reason_(std::move(reason))
{
}

RuntimeError errorFromErrno(int errnum, const std::string& what)
{
    const std::string reason = std::strerror(errnum);
    switch (errnum) {
    case ENOENT:
    case ENOTDIR:
        return {err::PathNotFound, "Path not found: " + what + " (" + reason + ")", reason};
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
        return {err::DiskNotReady, "Disk not ready: " + what + " (" + reason + ")", reason};
    case ENOMEM:
        return {err::OutOfMemory, "Out of memory: " + what, reason};
    default:
        return {err::PathFileAccess, "Path/File access error: " + what + " (" + reason + ")", reason};
    }
}

namespace {
std::string because(const RuntimeError& error)
{
    return error.reason().empty() ? error.description() : error.reason();
}
}

std::string cannotOpenFolder(const std::string& folder, const RuntimeError& error)
{
    return "The folder \"" + folder + "\" cannot be opened: " + because(error) + ".";
}

std::string driveNotReady(const std::string& drive, const RuntimeError& error)
{
    return "The drive \"" + drive + "\" is not ready: " + because(error) + ".";
}

namespace detail {

std::string cannotOpen(const ListFailure& failure)
{
    const RuntimeError error = runtimeErrorOf(failure);
    return failure.of() == ListFailure::Of::Drive ? driveNotReady(failure.name(), error)
                                                  : cannotOpenFolder(failure.name(), error);
}

RuntimeError runtimeErrorOf(const ListFailure& e) { return errorFromErrno(e.errnum(), e.path()); }

}

namespace detail {

RuntimeError runtimeErrorOf(const fs::PathError& e, About about)
{
    const int errnum = e.code().value();
    if (about == About::Picture && errnum == ENOENT)
        return RuntimeError(err::FileNotFound, "File not found: " + e.path());
    return errorFromErrno(errnum, e.path());
}

RuntimeError runtimeErrorOf(const imaging::InvalidPicture& e)
{
    return RuntimeError(err::InvalidPicture, "Invalid picture: " + std::string(e.what()));
}

RuntimeError outOfMemory(const std::string& what)
{
    return RuntimeError(err::OutOfMemory, what.empty() ? "Out of memory" : "Out of memory: " + what);
}

}

}
