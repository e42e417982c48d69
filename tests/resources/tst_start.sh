#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Runs scripts/start.sh without a display from a copy of the scripts folder whose
# deps.sh only records that it ran: the script must give its advice and stop
# before it installs or builds anything.
# Usage: tst_start.sh path/to/start.sh
set -uo pipefail
start=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
cp "$start" "$work/scripts/start.sh"
printf '#!/bin/sh\necho deps.sh ran >>"%s/log"\nexit 1\n' "$work" >"$work/scripts/deps.sh"
chmod +x "$work/scripts/start.sh" "$work/scripts/deps.sh"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/scripts/start.sh" 2>&1)
status=$?
failures=0
fail() { echo "FAIL: $*"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); }
[ "$status" -eq 2 ] || fail "exit status $status, want 2"
[ ! -e "$work/log" ] || fail "deps.sh ran before the display was checked"
grep -q "needs a display" <<<"$out" || fail "does not say a display is needed"
grep -q "xvfb-run" <<<"$out" || fail "does not advise xvfb-run"
[ "$failures" -eq 0 ] && echo "PASS: start.sh without a display"
exit $((failures > 0))
