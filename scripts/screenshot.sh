#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Makes docs/screenshot.png: draws a folder of pictures with ImageMagick, starts
# the real program there on a private X server with openbox, shows every file
# ("*.*" in the filter), clicks a picture and takes the window, frame and all,
# once the picture is drawn, with import. Usage: screenshot.sh [output.png]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/docs/screenshot.png}")
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target lumora

# The X server, openbox and the waits are the end-to-end tests' own.
set +eu
# shellcheck disable=SC2034  # both read by lib.sh
{
    LUMORA=$here/build/app/lumora
    E2E_NAME=screenshot
}
# shellcheck source=../tests/e2e/lib.sh
. "$here/tests/e2e/lib.sh"

# The folder list shows the path from /, so the pictures sit in a short one.
pics="${TMPDIR:-/tmp}/Pictures"
made=""  # $pics once this script has made it, and so may remove it

draw_pictures() {
    mkdir "$pics" 2>/dev/null || fail "$pics exists already; remove it, or set TMPDIR to another folder"
    made=$pics
    mkdir "$pics/Family" "$pics/Holidays"
    cd "$pics" || fail "cannot enter $pics"
    convert -size 480x260 'gradient:#2f7fd0-#cdeeff' -size 480x90 'gradient:#1d6aa0-#56b8dc' \
        -size 480x290 'gradient:#f6e2b3-#d2ab6c' -append -fill '#fff6c0' -draw 'circle 360,90 360,55' \
        beach.jpg
    convert -size 480x640 'plasma:#f1c27b-#a8682a' -blur 0x6 -swirl 40 dunes.png
    convert -size 480x640 'plasma:#0f4a1a-#5f9f3f' -blur 0x2 forest.webp
    convert -size 480x640 'plasma:#3f9f2f-#b6e36a' -blur 0x1 -fill '#e0406a' \
        -draw 'circle 120,420 120,395' -draw 'circle 330,300 330,280' -fill '#f8d030' \
        -draw 'circle 240,520 240,500' BMP3:garden.bmp
    convert -size 480x330 'gradient:#8fc8ef-#e8f4fb' -size 480x310 'gradient:#2b5f8a-#10304a' -append \
        -fill '#6a4a30' -draw 'rectangle 80,300 200,330' -draw 'rectangle 280,290 420,330' \
        -fill '#f0f0f0' -draw 'polygon 140,300 140,200 190,300' -draw 'polygon 350,290 350,170 410,290' \
        harbour.png
    convert -size 480x320 'gradient:#9cc9e8-#eaf3f8' -size 480x320 'gradient:#3c7fa8-#173f5c' -append \
        -fill '#4d5d4a' -draw 'polygon 0,330 120,220 230,320 340,200 480,330' lake.tif
    convert -size 480x640 'plasma:#7fbf3f-#f2e070' -blur 0x3 meadow.jpg
    convert -size 480x640 'gradient:#ffb347-#5a1e78' -fill '#ffe48a' -draw 'circle 240,400 240,340' \
        -fill '#2a1030' -draw 'rectangle 0,520 480,640' sunset.gif
    cd - >/dev/null || true
}

# picture_drawn: the picture area holds a drawn picture, not one plain colour.
picture_drawn() { [ "$(region_colors "${PICTURE[@]}" | wc -l)" -ge 50 ]; }

main() {
    e2e_init
    trap 'cleanup; [ -z "$made" ] || rm -rf "$made"' EXIT
    make_workdir
    draw_pictures
    start_display
    start_app_in "$pics"
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    choose_all_files
    click_first_file
    # The pointer away from the list, so no row is drawn hovered.
    xdotool mousemove 0 0 || fail "xdotool could not move the pointer"
    until_shot 10 picture_drawn || fail "the picture was not drawn"
    wait_for 10 is_active "$win" || fail "the window did not get the focus back"
    # The window with openbox's frame, cut from a shot of the whole screen.
    shoot
    local l r t b
    read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/^[^=]*= //; s/,//g')
    [ -n "$b" ] || fail "openbox gave the window no frame extents"
    convert "$SHOT" -crop "$((577 + l + r))x$((319 + t + b))+$((ORIGIN_X - l))+$((ORIGIN_Y - t))" +repage "$out" ||
        fail "could not cut the window out of the screenshot"
    note "wrote $out"
    close_app
}

main
