// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// A handler reaching Qt itself: must not build.
#include <QWidget>
