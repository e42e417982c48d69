#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# The folder listing takes each entry's type from the listing itself: only links
# (whose target may be a folder) are stat'ed, never the plain files.
set -euo pipefail
lister=$1
command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
# In the sanitized build: LeakSanitizer stops the program when it runs under
# ptrace, as it does under strace, so the leak check is off here; the other
# tests check the same listing for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/pics" "$dir/pics/sub.bmp"
for i in $(seq 1 300); do : > "$dir/pics/plain$i.bmp"; : > "$dir/pics/other$i.txt"; done
for i in 1 2 3; do ln -s "plain$i.bmp" "$dir/pics/link$i.gif"; done
mkfifo "$dir/pics/fifo.bmp"

# %%stat: every stat variant, newfstatat and statx among them.
count=$(strace -f -qq -e trace=%%stat -o "$dir/trace" "$lister" "$dir/pics" '*.bmp;*.gif')
[ "$count" = 304 ] || { echo "listed $count entries, expected 304"; exit 1; }
plain=$(grep -c 'plain[0-9]*\.bmp\|other[0-9]*\.txt\|fifo\.bmp' "$dir/trace" || true)
links=$(grep -c 'link[0-9]\.gif' "$dir/trace" || true)
echo "stat calls: $plain on plain entries, $links on links"
[ "$plain" = 0 ] || { echo "plain entries were stat'ed:"; grep 'plain\|other\|fifo' "$dir/trace" | head; exit 1; }
[ "$links" = 3 ] || { echo "expected one stat per link"; exit 1; }
echo "ok"
