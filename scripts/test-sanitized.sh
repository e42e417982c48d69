#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds Lumora with its tests under AddressSanitizer (with its leak check) and
# UBSan, with Debian's GCC, in build-asan, and runs every test there; needs no
# display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-asan"
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMORA_TESTS=ON -DLUMORA_SANITIZE=ON >/dev/null
cmake --build "$build"

# Every report fails its test. abort_on_error ends a program whose leak check
# at exit finds a leak with SIGABRT, so the end-to-end scripts, which check the
# exit status after Alt+F4, see it. allocator_may_return_null lets an allocation
# fail as it does without ASan, so the program's out-of-memory error is what
# the tests see, not ASan ending the program.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
# Leaks inside system libraries that are not ours; see the file.
export LSAN_OPTIONS=suppressions=$here/tests/sanitizers/lsan.supp
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Each run's summary is kept for the end, where the soak walk's own would
# otherwise be the last word on a run of every test.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E '^tst_soak$' 2>&1 | tee "$logs/all" || status=1
# The soak walk checks that the resident size stays flat, which ASan's
# quarantine of freed blocks (256 MB) defeats; it runs with no quarantine, under
# every other check.
ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=0 ctest --test-dir "$build" --output-on-failure -R '^tst_soak$' 2>&1 |
    tee "$logs/soak" || status=1

summary() { grep -E 'tests passed|Total Test time' "$1" | paste -sd ' ' || echo "no summary (ctest did not run to its end)"; }
echo
echo "Sanitized run, in all ($SECONDS s with the build, on $(nproc) cores):"
echo "  every test but the soak walk: $(summary "$logs/all")"
echo "  the soak walk, no quarantine: $(summary "$logs/soak")"
cat "$logs/all" "$logs/soak" | sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' |
    awk '{ failed += $1; ran += $2 } END { printf "  together: %d tests, %d failed\n", ran, failed }'
exit "$status"
