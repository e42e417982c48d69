// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The window's own code reaching the file system by a path from the project's
// root, which no target puts on the include path: must not build.
#include "fs/include/fs/dirscan.h"
