# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of browsing and of the file list's options on a private X
# server with openbox: clicks on the file list, the Down key and the up-arrow
# button, clicked or focused with Shift+Tab and pressed with Return, load
# pictures into the picture area; BackGround recolours the file
# list; Classic hides the frame of boxes and Advanced shows it again; EXIT ends.
# Usage: e2e_browse.sh /path/to/lumora
# With LUMORA_E2E_SHOTS set, screenshots of the window are left in that folder.
set -uo pipefail

LUMORA=${1:?usage: e2e_browse.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_browse
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

RED="255,0,0"
GREEN="0,255,0"
BLUE="0,0,255"
MAGENTA="128,0,128"
# The pictures in the order the file list sorts them.
FILES=(1red.bmp 2green.gif 3blue.bmp)

# Client-area rectangles of the window: x y width height.
LIST=(208 32 161 227)
IMAGE=(384 8 185 249)
UP=(160 80 41 33)
EXIT_BUTTON=(488 280 81 33)
FRAME1=(16 272 193 41)
BACKGROUND_BOX=(72 280 89 25)
FONTSIZE_BOX=(216 281 65 21)
CLASSIC=(400 288 57 17)
ADVANCED=(312 288 89 17)

# A column of the file list right of every name (names are elided before the
# row's right margin), and a pixel below the last row that shows the list's background.
SEL_X=$((LIST[0] + LIST[2] - 4))
LIST_BG=(288 250)

ROW_TOP=""
ROW_H=""

# ---------------------------------------------------------------- helpers

# selection_runs: "TOP HEIGHT" of each run of pixels in the file list's column
# SEL_X that differ from the list's background, i.e. of each highlighted row;
# false when the screenshot cannot be read.
selection_runs() {
    local bg column
    bg=$(client_pixel "${LIST_BG[@]}")
    column=$(column_colors "$SEL_X" $((LIST[1] + 1)) $((LIST[1] + LIST[3] - 2))) && [ -n "$bg" ] || return 1
    echo "$column" | awk -v bg="$bg" '
        $2 != bg { if (top == "") top = $1; last = $1; next }
        top != "" { print top, last - top + 1; top = "" }
        END { if (top != "") print top, last - top + 1 }'
}

no_selection() {
    local runs
    runs=$(selection_runs) && [ -z "$runs" ]
}

one_selected() {
    local runs
    runs=$(selection_runs) && [ "$(echo "$runs" | grep -c .)" -eq 1 ]
}

# row_selected I: true when the I-th row (from 0), and nothing else, is highlighted.
row_selected() { [ "$(selection_runs)" = "$((ROW_TOP + $1 * ROW_H)) $ROW_H" ]; }

# expect_selected I: waits until row I alone is highlighted.
expect_selected() {
    until_shot 10 row_selected "$1" ||
        fail "want ${FILES[$1]} (row $1, y $((ROW_TOP + $1 * ROW_H)), height $ROW_H) highlighted alone; highlighted runs (top height): $(selection_runs | tr '\n' ';')"
    pass "${FILES[$1]} is the selected row"
}

# region_is RGB X Y W H: true when every pixel of the rectangle is RGB.
region_is() {
    local colors
    colors=$(region_colors "${@:2}") || return 1
    [ "$(echo "$colors" | wc -l)" -eq 1 ] && [ "${colors#* }" = "$1" ]
}

# region_is_not RGB X Y W H: true when some pixel of the rectangle is not RGB.
region_is_not() {
    local colors
    colors=$(region_colors "${@:2}") || return 1
    echo "$colors" | grep -qv " $1\$"
}

# region_lacks RGB X Y W H: true when no pixel of the rectangle is RGB.
region_lacks() {
    local colors
    colors=$(region_colors "${@:2}") || return 1
    ! echo "$colors" | grep -q " $1\$"
}

# expect_file_closed FILE: lumora holds no descriptor on $WORK/pics/FILE, so a
# drive whose picture is on show can still be unmounted.
expect_file_closed() {
    local path fd links=0
    path=$(realpath "$WORK/pics/$1")
    for fd in /proc/"$APP_PID"/fd/*; do
        [ -L "$fd" ] || continue
        links=$((links + 1))
        [ "$(readlink "$fd")" != "$path" ] || fail "lumora keeps $1 open (descriptor ${fd##*/}) while it is shown"
    done
    [ "$links" -gt 0 ] || fail "cannot read /proc/$APP_PID/fd"
    pass "none of lumora's $links descriptors is open on $1 while it is shown"
}

region_summary() { region_colors "$@" | head -n4 | tr '\n' ';'; }

expect_region_plain() {
    local rgb=$1 what=$2
    shift 2
    until_shot 10 region_is "$rgb" "$@" ||
        fail "$what (client $*) is not plain $rgb; colours (count rgb): $(region_summary "$@")"
    pass "$what (client $*) is plain $rgb"
}

expect_region_drawn() {
    local what=$1
    shift
    until_shot 10 region_is_not "$PEACH" "$@" ||
        fail "$what (client $*) is plain peach: nothing is drawn there"
    pass "$what (client $*) is drawn ($(region_colors "$@" | wc -l) colours)"
}

# expect_line WHAT X Y W H: a line drawn all along the rectangle, with no peach in it.
expect_line() {
    local what=$1
    shift
    until_shot 10 region_lacks "$PEACH" "$@" ||
        fail "$what (client $*) has gaps of peach; colours (count rgb): $(region_summary "$@")"
    pass "$what (client $*) is drawn all along"
}

# expect_picture RGB WHAT: the picture area is RGB at its corners, inset by
# 2 px, and its centre, and the window around it stays peach.
expect_picture() {
    local rgb=$1 what=$2 x0=${IMAGE[0]} y0=${IMAGE[1]}
    local x1=$((IMAGE[0] + IMAGE[2] - 1)) y1=$((IMAGE[1] + IMAGE[3] - 1))
    local cx=$((x0 + IMAGE[2] / 2)) cy=$((y0 + IMAGE[3] / 2))
    shoot
    expect_pixel "$cx" "$cy" "$rgb" "$what: picture centre"
    expect_pixel $((x0 + 2)) $((y0 + 2)) "$rgb" "$what: picture top left"
    expect_pixel $((x1 - 2)) $((y0 + 2)) "$rgb" "$what: picture top right"
    expect_pixel $((x0 + 2)) $((y1 - 2)) "$rgb" "$what: picture bottom left"
    expect_pixel $((x1 - 2)) $((y1 - 2)) "$rgb" "$what: picture bottom right"
    # The picture fills its area and no more.
    expect_pixel $((x0 - 1)) "$cy" "$PEACH" "$what: left of the picture area"
    expect_pixel $((x1 + 1)) "$cy" "$PEACH" "$what: right of the picture area"
    expect_pixel "$cx" $((y0 - 1)) "$PEACH" "$what: above the picture area"
    expect_pixel "$cx" $((y1 + 1)) "$PEACH" "$what: below the picture area"
}

# ---------------------------------------------------------------- steps

check_start() {
    shoot
    save_shot browse-0-start
    expect_picture "$PEACH" "at start"
    expect_pixel "${LIST_BG[@]}" "$WHITE" "file list background at start"
    until_shot 10 no_selection || fail "a row is highlighted at start: $(selection_runs | tr '\n' ';')"
    pass "no file is selected at start"
}

# Clicks near the top of the list, where the first name is, and measures the rows
# by the highlight the click leaves.
click_first_row() {
    click_client $((LIST[0] + 40)) $((LIST[1] + 8))
    expect_picture "$RED" "after a click on ${FILES[0]}"
    until_shot 10 one_selected || fail "want one highlighted row after the click, got runs (top height): $(selection_runs | tr '\n' ';')"
    read -r ROW_TOP ROW_H <<<"$(selection_runs)"
    note "rows: the first at client y $ROW_TOP, $ROW_H px high"
    [ "$ROW_TOP" -le $((LIST[1] + 3)) ] || fail "the first row starts at y $ROW_TOP, not at the top of the list (y ${LIST[1]})"
    # 20-point names at 96 dpi are about 27 px high.
    if [ "$ROW_H" -lt 24 ] || [ "$ROW_H" -gt 40 ]; then
        fail "rows are $ROW_H px high; 20-point names want about 30"
    fi
    [ $((ROW_TOP + ${#FILES[@]} * ROW_H)) -le "${LIST_BG[1]}" ] ||
        fail "the ${#FILES[@]} rows reach below y ${LIST_BG[1]}, where the list's background is read"
    pass "${FILES[0]} is the selected row, at the top of the list"
    save_shot browse-1-first
}

click_row() {
    click_client $((LIST[0] + 40)) $((ROW_TOP + $1 * ROW_H + ROW_H / 2))
}

run_browse() {
    note "browsing: file list clicks, Down, the up-arrow button"
    click_first_row

    # The click left the focus in the file list.
    press_key Down
    expect_picture "$GREEN" "after Down"
    expect_selected 1

    click_row 2
    expect_picture "$BLUE" "after a click on ${FILES[2]}"
    expect_file_closed "${FILES[2]}"
    expect_selected 2
    save_shot browse-2-blue

    # From the file list, Shift+Tab past the folder list and the drive box
    # wraps to the up-arrow button; Return presses it.
    press_key shift+Tab
    press_key shift+Tab
    press_key shift+Tab
    press_key Return
    expect_picture "$GREEN" "after Return on the focused up-arrow from ${FILES[2]}"
    expect_selected 1

    click_rect "${UP[@]}"
    expect_picture "$RED" "after the up-arrow from ${FILES[1]}"
    expect_selected 0
    # A third press, on the first file, is checked after the next step's
    # visible change, which can only come after this press has been handled.
    click_rect "${UP[@]}"
}

run_options() {
    note "options: BackGround, Classic, Advanced"
    shoot
    expect_pixel "${LIST_BG[@]}" "$WHITE" "file list background before BackGround"
    click_rect "${BACKGROUND_BOX[@]}"
    expect_pixel "${LIST_BG[@]}" "$MAGENTA" "file list background after BackGround"
    save_shot browse-3-background
    expect_picture "$RED" "after the up-arrow on the first file"
    expect_selected 0

    expect_line "Frame1's top border" "${FRAME1[0]}" "${FRAME1[1]}" "${FRAME1[2]}" 1
    expect_line "Frame1's left border" "${FRAME1[0]}" "${FRAME1[1]}" 1 "${FRAME1[3]}"
    expect_region_drawn "Bold box" $((FRAME1[0] + 8)) $((FRAME1[1] + 8)) 48 25
    expect_region_drawn "FontSize box" "${FONTSIZE_BOX[@]}"
    click_rect "${CLASSIC[@]}"
    expect_region_plain "$PEACH" "Frame1 after Classic" "${FRAME1[@]}"
    save_shot browse-4-classic
    expect_region_drawn "FontSize box after Classic" "${FONTSIZE_BOX[@]}"
    expect_pixel "${LIST_BG[@]}" "$MAGENTA" "file list background after Classic"
    expect_picture "$RED" "after Classic"
    expect_selected 0

    click_rect "${ADVANCED[@]}"
    expect_line "Frame1's top border after Advanced" "${FRAME1[0]}" "${FRAME1[1]}" "${FRAME1[2]}" 1
    expect_region_drawn "Bold box after Advanced" $((FRAME1[0] + 8)) $((FRAME1[1] + 8)) 48 25
    save_shot browse-5-advanced
    expect_pixel "${LIST_BG[@]}" "$MAGENTA" "file list background after Advanced"
}

run_exit() {
    note "EXIT"
    click_rect "${EXIT_BUTTON[@]}"
    answer_goodbye "clicking EXIT"
}

main() {
    e2e_init
    make_workdir
    make_picture "BMP3:${FILES[0]}" -size 64x48 xc:red
    make_picture "${FILES[1]}" -size 64x48 "xc:#00ff00"
    make_picture "BMP3:${FILES[2]}" -size 64x48 xc:blue
    start_display
    start_app
    local win
    # wait_main_window has said what went wrong when it fails.
    win=$(wait_main_window) || exit 1
    pass "window \"$TITLE\" is mapped and active ($win)"
    find_client_origin "$win"
    check_client_origin
    check_start
    run_browse
    run_options
    run_exit
    note "all checks passed in $(elapsed) s"
}

main
