# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of the newer picture formats on a private X server with
# openbox: under "*.*" a HEIC, an AVIF and a JPEG XL, each one colour, show in
# the picture area as the file list is walked with a click and Down, and an
# AVIF stored turned a quarter is shown upright. The files are made here by
# the formats' own encoders from PNGs; two are named as another format, or
# as none, for the program goes by what a file holds.
# Usage: e2e_formats.sh /path/to/lumora
set -uo pipefail

LUMORA=${1:?usage: e2e_formats.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_formats
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
HEIC_COLOUR="200,40,40"
AVIF_COLOUR="40,180,60"
JXL_COLOUR="50,70,210"
RED="255,0,0"
BLUE="0,0,255"
# Lossy coding of one colour lands within a few levels of it.
TOLERANCE=10

# near A B: true when colours "R,G,B" A and B are within TOLERANCE in every channel.
near() {
    local a b i d
    IFS=, read -r -a a <<<"$1"
    IFS=, read -r -a b <<<"$2"
    for i in 0 1 2; do
        d=$((a[i] - b[i]))
        [ "${d#-}" -le "$TOLERANCE" ] || return 1
    done
}

# picture_point_near X Y RGB: true when the picture area's pixel at X, Y
# (from its top left) is near RGB in a new screenshot.
picture_point_near() { near "$(client_pixel $((PICTURE[0] + $1)) $((PICTURE[1] + $2)))" "$3"; }

centre_near() { picture_point_near $((PICTURE[2] / 2)) $((PICTURE[3] / 2)) "$1"; }

expect_near() {
    until_shot 10 centre_near "$1" ||
        fail "$2: want about $1 in the picture area, got $(client_pixel $((PICTURE[0] + PICTURE[2] / 2)) $((PICTURE[1] + PICTURE[3] / 2)))"
    pass "$2: the picture area shows about $1"
}

# The turned picture shows red on its left and blue on its right.
upright() {
    picture_point_near 30 $((PICTURE[3] / 2)) "$RED" && picture_point_near $((PICTURE[2] - 30)) $((PICTURE[3] / 2)) "$BLUE"
}

make_pictures() {
    local png="$WORK/png"
    mkdir -p "$png"
    python3 "$HERE/makepng.py" "$png/heic.png" 640 480 "$HEIC_COLOUR" &&
        python3 "$HERE/makepng.py" "$png/avif.png" 640 480 "$AVIF_COLOUR" &&
        python3 "$HERE/makepng.py" "$png/jxl.png" 640 480 "$JXL_COLOUR" || fail "cannot make the PNGs"
    # Red beside blue, upright.
    convert -size 320x480 xc:red -size 320x480 xc:blue +append "$png/turned.png" || fail "cannot make the turned PNG"
    heif-enc -q 90 -o "$WORK/pics/1-photo.heic" "$png/heic.png" >/dev/null || fail "heif-enc failed"
    mv "$WORK/pics/1-photo.heic" "$WORK/pics/1-photo.jpg"
    avifenc -s 10 "$png/avif.png" "$WORK/pics/2-saved.avif" >/dev/null || fail "avifenc failed"
    mv "$WORK/pics/2-saved.avif" "$WORK/pics/2-saved"
    cjxl --quiet "$png/jxl.png" "$WORK/pics/3-edited.jxl" >/dev/null 2>&1 || fail "cjxl failed"
    # Stored turned back a quarter (clockwise): irot 1 brings it upright.
    convert "$png/turned.png" -rotate 90 "$png/stored.png" || fail "cannot turn the PNG"
    avifenc -s 10 --irot 1 "$png/stored.png" "$WORK/pics/4-turned.avif" >/dev/null || fail "avifenc --irot failed"
}

run_walk() {
    note "a click and Down through HEIC, AVIF, JPEG XL and a turned AVIF"
    start_app
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    choose_all_files
    click_first_file
    expect_near "$HEIC_COLOUR" "a HEIC, clicked"
    press_key Down
    expect_near "$AVIF_COLOUR" "an AVIF, after Down"
    press_key Down
    expect_near "$JXL_COLOUR" "a JPEG XL, after Down"
    press_key Down
    until_shot 10 upright ||
        fail "the turned AVIF: want red left and blue right, got $(client_pixel $((PICTURE[0] + 30)) $((PICTURE[1] + PICTURE[3] / 2))) and $(client_pixel $((PICTURE[0] + PICTURE[2] - 30)) $((PICTURE[1] + PICTURE[3] / 2)))"
    pass "the turned AVIF is shown upright"
    close_app
}

main() {
    e2e_init
    make_workdir
    make_pictures
    start_display
    run_walk
    note "all checks passed in $(elapsed) s"
}

main
