#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds Lumora in build-package and makes its Debian package there with CPack,
# after installing the Debian packages that takes (dpkg-shlibdeps, which finds
# the libraries the package depends on, and file). CPack refuses a package
# whose Depends miss a library the program links.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-package"
"$here/scripts/deps.sh" package
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target lumora
(cd "$build" && cpack -G DEB)
echo "The package: $(ls "$build"/lumora_*.deb)"
echo "Install it as root with: apt-get install $(ls "$build"/lumora_*.deb)"
