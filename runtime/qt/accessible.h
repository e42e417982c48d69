// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

namespace runtime::detail {

// On Unix, Qt gives a combo box's current text as its accessible name, so a
// screen reader would say "Select Filter!" and never "Filter". This installs an
// accessible interface for our combo boxes that speaks their name and gives the
// current text as their value.
void installAccessibility();

}
