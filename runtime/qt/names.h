// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <QString>

#include <string>

namespace runtime::detail {

// A file or folder name for display: valid UTF-8 as it is, each other byte as
// \xFF, so that names that differ only there look different.
QString decodeName(const std::string& raw);

}
