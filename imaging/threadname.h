// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <pthread.h>

namespace imaging {

// The name `top -H`, a debugger and /proc show for a decoder's helper thread
// (at most 15 characters).
inline void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}
