#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds Lumora with its tests under ThreadSanitizer in build-tsan and runs the
# tests that draw pictures, and so use the drawing thread; needs no display.
# Usage: test-threads.sh [ctest -R regex]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-tsan"
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMORA_TESTS=ON -DLUMORA_TSAN=ON >/dev/null
cmake --build "$build"
# Qt is not instrumented: the file suppresses reports whose top frame is Qt's, and says why.
# allocator_may_return_null: an allocation fails as it does without the
# sanitizer, for the out-of-memory tests; die_after_fork=0: QProcess forks.
# The sanitizer loses the order between threads that live across a fork, so a
# test starts other programs before its first draw, while no worker exists.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:die_after_fork=0:suppressions=$here/tests/sanitizers/tsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
    -R "${1:-^(tst_ahead|e2e_heldkey|tst_drawing|tst_cancel|tst_workers|tst_picture|tst_picturefile|tst_browse|tst_soak|tst_fuzz_regressions|tst_png|tst_ico|tst_tiff|tst_webp|tst_jxl|tst_heif|e2e_drawing|e2e_browse|e2e_formats)$}"
