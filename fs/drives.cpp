// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fs/drives.h"

namespace fs {

// The device is what follows the last slash: "/dev/sda1" gives "sda1", and a source without a
// slash stays whole.
std::string designatorOf(const Mount& drive)
{
    const size_t slash = drive.source.rfind('/');
    const std::string device = slash == std::string::npos ? drive.source : drive.source.substr(slash + 1);
    return drive.point + " [" + device + "]";
}

}
