// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime/form.h"

#include <array>

namespace window {

// Rows of the main window's definition, in its order: topmost first in each container.
enum Row : int {
    rowCommand2,
    rowCommand1,
    rowCombo1,
    rowFrame2,
    rowOption1_1,
    rowOption1_0,
    rowCheck1_3,
    rowFrame1,
    rowCheck1_2,
    rowCheck1_1,
    rowCheck1_0,
    rowFile1,
    rowDir1,
    rowDrive1,
    rowImage1,
    rowCount
};

inline constexpr runtime::Color peach = runtime::rgb(255, 224, 192);
inline constexpr runtime::Color orange = runtime::rgb(255, 128, 0);
inline constexpr runtime::Color white = runtime::rgb(255, 255, 255);
inline constexpr runtime::Color lightYellow = runtime::rgb(255, 255, 192);

extern const std::array<runtime::ControlDef, rowCount> controlDefs;
extern const runtime::FormDef frmPicDef;

// The two pictures of the definition.
runtime::Xpm upArrowPicture();
std::array<runtime::Xpm, 2> heartIcons();  // 32 x 32, 16 x 16

}
