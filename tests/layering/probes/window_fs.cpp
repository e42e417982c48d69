// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The window's own code reaching the file system beneath the runtime: must not build.
#include "fs/dirscan.h"
