#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Installs the Debian packages Lumora needs that are missing. Usage: deps.sh build|test|bench
set -euo pipefail

build=(cmake ninja-build g++ qt6-base-dev libjpeg-dev qt6-image-formats-plugins culmus fonts-dejavu-core)
test=(xvfb xauth openbox x11-utils xdotool imagemagick strace
      binutils-mingw-w64-x86-64 cpp python3 desktop-file-utils appstream dpkg-dev file)
bench=(libbenchmark-dev strace)

want=("${build[@]}")
case "${1:-build}" in
  test) want+=("${test[@]}") ;;
  bench) want+=("${bench[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
