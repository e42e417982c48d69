// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "errors.h"

#include <cerrno>
#include <cstring>

namespace forms {

RuntimeError::RuntimeError(int number, const std::string& description)
    : std::runtime_error(description), number_(number)
{
}

RuntimeError errorFromErrno(int errnum, const std::string& what)
{
    // Copied into a string at once, because a later strerror call may overwrite the text it
    // returned.
    const std::string reason = std::strerror(errnum);
    switch (errnum) {
    case ENOENT:
    case ENOTDIR:
        return {err::PathNotFound, "Path not found: " + what + " (" + reason + ")"};
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
        return {err::DiskNotReady, "Disk not ready: " + what + " (" + reason + ")"};
    case ENOMEM:
        return {err::OutOfMemory, "Out of memory: " + what};
    // Whatever is not listed above ends here, a refused permission (EACCES) among them; the
    // system's reason in the text is then what tells such cases apart.
    default:
        return {err::PathFileAccess, "Path/File access error: " + what + " (" + reason + ")"};
    }
}

}
