// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/errors.h"

#include "asruntimeerror.h"

#include <cerrno>
#include <cstring>

namespace runtime {

// The reason is kept apart from the description so that cannotOpen can put it into a sentence of
// its own.
RuntimeError::RuntimeError(int number, const std::string& description, std::string reason)
    : std::runtime_error(description), number_(number), reason_(std::move(reason))
{
}

RuntimeError errorFromErrno(int errnum, const std::string& what)
{
    // Copied at once, since a later strerror call may overwrite the text it returned.
    const std::string reason = std::strerror(errnum);
    switch (errnum) {
    case ENOENT:
    case ENOTDIR: return {err::PathNotFound, "Path not found: " + what + " (" + reason + ")", reason};
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN: return {err::DiskNotReady, "Disk not ready: " + what + " (" + reason + ")", reason};
    case ENOMEM: return {err::OutOfMemory, "Out of memory: " + what, reason};
    // Whatever is not listed above ends here, EACCES for example.
    default: return {err::PathFileAccess, "Path/File access error: " + what + " (" + reason + ")", reason};
    }
}

namespace detail {

// The one place that words a refused change of the lists for the user.
std::string cannotOpen(const ListFailure& failure)
{
    // Built only for its wording; the path goes into this error, while the sentence below shows
    // the shorter-lived detail, name(), beside the reason.
    const RuntimeError error = errorFromErrno(failure.errnum(), failure.path());
    const std::string because = error.reason().empty() ? error.description() : error.reason();
    // For a folder named Photos and EACCES this gives: The folder "Photos" cannot be opened:
    // Permission denied.
    return failure.of() == ListFailure::Of::Drive
        ? "The drive \"" + failure.name() + "\" is not ready: " + because + "."
        : "The folder \"" + failure.name() + "\" cannot be opened: " + because + ".";
}

RuntimeError runtimeErrorOf(const ListFailure& e)
{
    // The error number still comes from errno; only the message is replaced by the sentence for
    // the user.
    RuntimeError error = errorFromErrno(e.errnum(), e.path());
    error.setMessage(cannotOpen(e));
    return error;
}

}

namespace detail {

RuntimeError runtimeErrorOf(const fs::PathError& e, About about)
{
    const int errnum = e.code().value();
    // Only ENOENT is special for a picture. ENOTDIR means that a part of the path is no folder,
    // and stays "Path not found".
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
    // An empty name drops the colon as well.
    return RuntimeError(err::OutOfMemory, what.empty() ? "Out of memory" : "Out of memory: " + what);
}

}

}
