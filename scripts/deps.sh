#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Installs the Debian packages Lumora needs that are missing. Usage: deps.sh build|test|bench|package|lint
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev libjpeg-dev libspng-dev libisal-dev libtiff-dev libwebp-dev zlib1g-dev qt6-image-formats-plugins culmus fonts-dejavu-core fonts-liberation2)
# HEIC: libde265; the HEIF boxes around it are read by our own code.
build+=(libde265-dev)
# AVIF: libavif, which decodes through dav1d.
build+=(libavif-dev)
test=(xvfb xauth openbox x11-utils xdotool imagemagick strace
      binutils-mingw-w64-x86-64 cpp python3 desktop-file-utils appstream dpkg-dev file)
# JPEG XL: the library, and cjxl/djxl for the fuzzers' seeds.
build+=(libjxl-dev)
test+=(libjxl-tools)
# The HEIC and AVIF fixtures are made with heif-enc and avifenc.
test+=(libheif-examples libavif-bin)
# libheif's own decode of a HEIC is the tests' reference.
test+=(libheif-dev)
# The step measurement (scripts/steps.sh) drives the program on its own X server.
bench=(libbenchmark-dev strace libx11-dev libxext-dev libxtst-dev xvfb xauth openbox x11-utils xdotool imagemagick)
# The benchmark's JPEG XL, HEIC and AVIF fixtures are made with cjxl, heif-enc and avifenc.
bench+=(libjxl-tools libheif-examples libavif-bin)
# libheif's own decode of a HEIC is the benchmark's baseline.
bench+=(libheif-dev)
# CPack's Debian package takes dpkg-shlibdeps for its Depends and file to find the binaries;
# the check of the package reads the program's libraries with objdump.
package=(dpkg-dev file binutils)
lint=(clang-tidy clang-format python3 git)

want=("${build[@]}")
case "${1:-build}" in
  test) want+=("${test[@]}") ;;
  bench) want+=("${bench[@]}") ;;
  package) want+=("${package[@]}") ;;
  lint) want+=("${lint[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # Debian minbase, or a system installed with a root password, has no sudo.
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are needed and not installed: ${missing[*]}" >&2
    echo "Installing them takes root, and sudo is not installed. Install them as root:" >&2
    echo "  su -c 'apt-get update && apt-get install --no-install-recommends ${missing[*]}'" >&2
    echo "(or install sudo and allow yourself to use it), then run this script again." >&2
    exit 1
  fi
  sudo=sudo
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# Through env: sudo clears the environment it is given.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
