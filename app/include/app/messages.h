// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <string_view>

namespace app {

// True for the line Qt prints when the session sets no XDG_RUNTIME_DIR (as under
// xvfb-run, su or ssh): Qt then makes and checks a private folder of its own, so the
// line tells the user nothing to act on. Qt's other complaints about that folder (wrong
// owner, wrong permissions) are not this line.
bool isRuntimeDirUnsetNotice(std::string_view message);

// Drops that one line from Qt's messages; every other goes on as before. Called
// before the toolkit starts, which is when Qt prints it.
void quietRuntimeDirUnsetNotice();

}
