#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds the soak test and runs its walk for 20,000 steps (or as many as the
# first argument says) through the window over good and bad pictures of every
# format, then prints the resident size before the walk, after its first round
# and at its end. BUILD names the build folder (default: build). Needs no display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
steps=${1:-20000}
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TESTS=ON >/dev/null
cmake --build "$build" --target tst_soak
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LUMORA_SOAK_STEPS=$steps "$build/tests/browse/tst_soak" walk >"$log" 2>&1 || status=$?
# The readers' complaints about the bad files are expected; the test's own lines are what tell.
grep -E '^(QINFO|PASS|FAIL|   Loc|Totals)' "$log" || true
if [ "$status" -ne 0 ]; then
    echo "tst_soak failed (status $status); its whole output was:"
    cat "$log"
fi
exit "$status"
