// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fs/drives.h"

#include "fs/dirscan.h"

#include <map>

namespace fs {

namespace {

std::vector<Mount> (*driveSource)() = listDrives;

struct State {
    std::vector<Mount> drives = driveSource();
    std::map<std::string, std::string> current;  // mount point -> folder

    State() { current[driveOf(drives, startFolder()).point] = startFolder(); }
};

State& state()
{
    static State s;
    return s;
}

}

const std::vector<Mount>& drives()
{
    return state().drives;
}

void refreshDrives()
{
    state().drives = driveSource();
}

DriveSourceOverride::DriveSourceOverride(std::vector<Mount> (*source)()) : saved_(driveSource)
{
    driveSource = source;
    refreshDrives();
}

DriveSourceOverride::~DriveSourceOverride()
{
    driveSource = saved_;
    refreshDrives();
}

std::string designatorOf(const Mount& drive)
{
    const size_t slash = drive.source.rfind('/');
    const std::string device = slash == std::string::npos ? drive.source : drive.source.substr(slash + 1);
    return drive.point + " [" + device + "]";
}

const Mount* driveByDesignator(std::string_view text)
{
    for (const Mount& m : drives())
        if (designatorOf(m) == text)
            return &m;
    return nullptr;
}

const Mount& currentDrive()
{
    return driveOf(drives(), startFolder());
}

void noteCurrentFolder(const std::string& folder)
{
    state().current[driveOf(drives(), folder).point] = folder;
}

std::string currentFolderOf(const Mount& drive)
{
    const auto it = state().current.find(drive.point);
    return it == state().current.end() ? drive.point : it->second;
}

}
