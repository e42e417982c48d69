// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <stdexcept>
#include <string>

namespace imaging {

// A file that is no picture we can show, and why. A failed system call on the
// file is an fs::PathError; memory that cannot be had, std::bad_alloc.
class InvalidPicture : public std::runtime_error {
public:
    InvalidPicture(std::string file, std::string why)
        : std::runtime_error(file + " (" + why + ")"), file_(std::move(file)), why_(std::move(why))
    {
    }
    const std::string& file() const noexcept { return file_; }
    const std::string& why() const noexcept { return why_; }

private:
    std::string file_, why_;
};

}
