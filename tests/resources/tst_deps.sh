#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Runs scripts/deps.sh against stand-in commands, so nothing is installed: dpkg-query says
# which packages are missing, id says who runs it, apt-get only records how it was called.
# Usage: tst_deps.sh path/to/deps.sh
set -uo pipefail
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
# Only what deps.sh needs besides the stand-ins; above all, no sudo.
for tool in bash env grep; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
for p in $FAKE_MISSING; do
  [ "$p" = "${!#}" ] && exit 1
done
printf 'install ok installed'
EOF
cat >"$bin/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "$*" >>"$FAKE_LOG"
EOF
chmod +x "$bin"/dpkg-query "$bin"/id "$bin"/apt-get

failures=0
fail() {
  echo "FAIL: $name: $*"
  echo "$out" | sed 's/^/    /'
  failures=$((failures + 1))
}
# run <case> <uid> <missing packages>: sets out, status and log.
run() {
  name=$1
  : >"$work/log"
  out=$(env -i PATH="$bin" FAKE_UID="$2" FAKE_MISSING="$3" FAKE_LOG="$work/log" "$deps" build 2>&1)
  status=$?
  log=$(cat "$work/log")
}

run "user without sudo" 1000 "cmake qt6-base-dev"
[ "$status" -ne 0 ] || fail "exit status 0"
[ -z "$log" ] || fail "apt-get was run: $log"
grep -q "sudo is not installed" <<<"$out" || fail "does not say sudo is missing"
grep -q "su -c 'apt-get update && apt-get install --no-install-recommends cmake qt6-base-dev'" <<<"$out" \
  || fail "does not give the su command with the missing packages"

# The same stand-ins, as root: the packages are installed without sudo.
run "root without sudo" 0 "cmake"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "install -y -qq --no-install-recommends cmake$" <<<"$log" || fail "apt-get log: $log"

run "nothing missing" 1000 ""
[ "$status" -eq 0 ] || fail "exit status $status"
[ -z "$log$out" ] || fail "printed or installed something: $log"

[ "$failures" -eq 0 ] && echo "PASS: deps.sh"
exit $((failures > 0))
