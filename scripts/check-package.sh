#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Checks that a Debian package of Lumora depends on every library its program
# links: each library the binary names is looked up among the installed
# packages, and the package that holds it must be in Depends. Without this, a
# package made where dpkg-shlibdeps is missing installs and cannot start.
# Usage: check-package.sh lumora_VERSION_ARCH.deb
set -euo pipefail
deb=${1:?usage: check-package.sh package.deb}
name=$(basename "$deb")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

refuse() {
  echo "$name: $*" >&2
  echo "This package would install and then fail to start. Its library dependencies come from" \
    "dpkg-shlibdeps, in the Debian package dpkg-dev: scripts/package.sh installs it and" \
    "makes the package again." >&2
  exit 1
}

cannot() {
  echo "$name: cannot check the package: $*" >&2
  exit 1
}

for tool in dpkg-deb dpkg-query objdump ldd; do
  command -v "$tool" >/dev/null || cannot "$tool is not installed"
done
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/lumora
[ -f "$program" ] || refuse "it holds no usr/bin/lumora"
mapfile -t needed < <(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
[ ${#needed[@]} -gt 0 ] || cannot "its usr/bin/lumora names no libraries"

# "libfoo1 (>= 1.2), libbar | libbaz:any" -> one bare package name a line.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n' | sed 's/[(:].*//; s/^ *//; s/ *$//' | grep -v '^$' || true)
# Where the loader finds each library on this machine ("libz.so.1 => /lib/x86_64-linux-gnu/libz.so.1").
loaded=$(ldd "$program" 2>/dev/null || true)

# owner PATH: the package that holds PATH; with merged /usr, dpkg may know it by the other name.
owner() {
  local p
  for p in "$1" "/usr$1" "${1#/usr}"; do
    dpkg-query -S "$p" 2>/dev/null | sed -n 's/^\([^ :,]*\)[^ ]*: \/.*/\1/p' && return 0
  done
  return 1
}

missing=()
for lib in "${needed[@]}"; do
  # The loader itself is listed by its path alone.
  path=$(awk -v lib="$lib" '($1 == lib && $2 == "=>") { print $3 }
    substr($1, length($1) - length(lib)) == "/" lib { print $1 }' <<<"$loaded" | head -n1)
  { [ -n "$path" ] && [ "$path" != "not" ]; } || cannot "$lib, which the program links, is not installed here"
  pkg=$(owner "$path" | head -n1) || cannot "$lib ($path), which the program links, is in no installed Debian package"
  grep -qxF "$pkg" <<<"$depends" || missing+=("$lib ($pkg)")
done
if [ ${#missing[@]} -gt 0 ]; then
  list=$(printf '%s, ' "${missing[@]}")
  refuse "Depends names no package for these libraries the program links: ${list%, }"
fi
echo "$name: Depends covers the ${#needed[@]} libraries the program links"
