// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "fs/mounts.h"

#include <string>
#include <string_view>
#include <vector>

namespace fs {

// The drives of this run, looked up once and again on refreshDrives.
const std::vector<Mount>& drives();
void refreshDrives();

// Where the drives come from: listDrives, unless a test puts in its own for as
// long as this lives (so that a check that fails cannot leave it in place).
class DriveSourceOverride {
public:
    explicit DriveSourceOverride(std::vector<Mount> (*source)());
    ~DriveSourceOverride();
    DriveSourceOverride(const DriveSourceOverride&) = delete;
    DriveSourceOverride& operator=(const DriveSourceOverride&) = delete;

private:
    std::vector<Mount> (*saved_)();
};

// How a drive is named to the program: "<mount point> [<device>]", e.g. "/ [vda]".
std::string designatorOf(const Mount& drive);
const Mount* driveByDesignator(std::string_view text);

// The drive of the process's folder at start.
const Mount& currentDrive();

// Each drive's current folder: the last folder opened on it in this run; at start
// the process's folder on its own drive and the root on the others.
void noteCurrentFolder(const std::string& folder);
std::string currentFolderOf(const Mount& drive);

}
