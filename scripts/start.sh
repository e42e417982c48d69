#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds Lumora and starts it in the current folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Before the install and the build, which take a while on a fresh machine.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Lumora is a desktop program and needs a display, but none is set (DISPLAY is empty)." >&2
  # xvfb-run is in the xvfb package, and needs xauth, which that package only recommends.
  if command -v xvfb-run >/dev/null && command -v xauth >/dev/null; then
    echo "Run it from a desktop session, or on a virtual one: xvfb-run $0" >&2
  else
    echo "Run it from a desktop session, or on a virtual one with xvfb-run, which needs the" \
      "Debian packages xvfb and xauth, not both installed here. Install them as root" \
      "with 'apt-get install xvfb xauth', then run: xvfb-run $0" >&2
  fi
  exit 2
fi
"$here/scripts/deps.sh" build
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target lumora
exec "$here/build/app/lumora"
