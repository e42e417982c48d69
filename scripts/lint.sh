#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Checks that every C++ file is laid out as .clang-format says, then runs
# clang-tidy, with the checks .clang-tidy lists, over every source file of the
# program (the tests aside) in build-lint; any finding fails. Needs no display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-lint"
"$here/scripts/deps.sh" lint
# The layout first: a quick check, and its message says what to run.
unformatted=$(cd "$here" && git ls-files '*.cpp' '*.h' | while read -r f; do
    clang-format "$f" | cmp -s - "$f" || echo "$f"
done)
if [ -n "$unformatted" ]; then
    echo "Not laid out as .clang-format says (run clang-format -i on them):" >&2
    echo "$unformatted" >&2
    exit 1
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TESTS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The files Qt's tools generate (moc, resources) come first, so that every include is there.
cmake --build "$build"
files=$(python3 - "$build/compile_commands.json" "$here" <<'PY'
import json, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    if f.startswith(root) and not f.startswith(root + "build") and "/tests/" not in f:
        print(f)
PY
)
# Each file's count of warnings in headers not ours is noise: only findings are shown.
echo "$files" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>&1 | { grep -v ' warnings generated\.$' || true; }
echo "clang-tidy: no findings in $(echo "$files" | wc -l) files"
