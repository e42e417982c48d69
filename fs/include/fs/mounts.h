// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fs {

// One mounted file system that a user would call a drive.
struct Mount {
    std::string point;   // mount point, raw bytes, e.g. "/" or "/media/stick"
    std::string fstype;  // e.g. "ext4", "vfat"
    std::string source;  // e.g. "/dev/sda1"
};

// Picks the drives out of the text of /proc/self/mountinfo: the root, and each mount
// of a block-device-backed (disk or removable) file system. Leaves out pseudo file
// systems, loop devices (snaps, images) and mounts hidden under a later mount on the
// same point. Touches no file: the caller checks readability. Root first, then by point.
std::vector<Mount> parseMountInfo(std::string_view mountinfo);

// The drives of this machine now: parseMountInfo of /proc/self/mountinfo, keeping only
// mount points that are folders this process may list (drops bind-mounted single files).
// Never empty: the root is always there.
std::vector<Mount> listDrives();

// The drive a folder lies on: the longest mount point of `drives` that is `folder`
// itself or one of its ancestors.
const Mount& driveOf(const std::vector<Mount>& drives, std::string_view folder);

}
