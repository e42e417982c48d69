// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "fs/mounts.h"

#include <string>

namespace fs {

// How a drive is named to the program: "<mount point> [<device>]", e.g. "/ [vda]".
std::string designatorOf(const Mount& drive);

}
