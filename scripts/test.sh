#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds Lumora with its tests, warnings as errors, and runs every one of them;
# needs no display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TESTS=ON -DLUMORA_WERROR=ON >/dev/null
cmake --build "$here/build"
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
