// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <string>
#include <system_error>

namespace fs {

// A system call on a file or folder failed: the errno and the path it was about.
class PathError : public std::system_error {
public:
    PathError(int errnum, std::string path)
        : std::system_error(errnum, std::generic_category(), path), path_(std::move(path))
    {
    }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}
