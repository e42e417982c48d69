// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The message box MsgBox shows, unless a test has put its own in.

#include "runtime/types.h"

namespace runtime::detail {

// A modal box with the prompt, the buttons and icon of `buttons` (mb::), and
// the title; returns the answer (mb::OK and the like).
int showBox(const String& prompt, int buttons, const String& title);

}
