# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of a held key on a private X server with openbox: Down held
# down through the X server (its own key repeat) walks the file list ten rows
# and more; once it is let go the picture area comes to show the file then
# selected, and the window still answers: one more Down moves one row and
# shows that file. The folder holds as many files as the list shows at 8
# points, so that however far the key runs on before its release lands (a busy
# machine is slow to see the tenth row), the list never scrolls and a row on
# the screen is a file.
# Usage: e2e_heldkey.sh /path/to/lumora
set -uo pipefail

LUMORA=${1:?usage: e2e_heldkey.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_heldkey
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

COUNT=17
SUFFIXES=(png bmp gif jpg tif webp)
FONTSIZE_BOX=(216 281 65 21)
# A column of the file list right of every 8-point name and left of the scroll bar.
SEL_X=$((FILE_LIST[0] + 110))
ROW_TOP=""
ROW_H=""
HELD=""

# colour_of I: file I's one colour, "R,G,B"; any two files are 8 levels or more apart in red and green.
colour_of() { echo "$(($1 * 8)),$((255 - $1 * 8)),$(($1 * 37 % 256))"; }

make_pictures() {
    local i format
    for ((i = 0; i < COUNT; i++)); do
        format=${SUFFIXES[i % ${#SUFFIXES[@]}]}
        case $format in
        bmp) format=BMP3:f$(printf %02d "$i").bmp ;;
        *) format=f$(printf %02d "$i").$format ;;
        esac
        # Lossy formats at their best, so that the flat colour comes back within a level or two.
        make_picture "$format" -size 160x120 "xc:rgb($(colour_of "$i"))" -quality 100
    done
}

# key_repeat DELAY INTERVAL: the X server's key repeat, in ms, through XKB.
key_repeat() {
    python3 - "$1" "$2" <<'EOF' || fail "cannot set the X server's key repeat"
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
dpy = x.XOpenDisplay(None)
XkbUseCoreKbd = 0x100
ok = dpy and x.XkbSetAutoRepeatRate(ctypes.c_void_p(dpy), XkbUseCoreKbd, int(sys.argv[1]), int(sys.argv[2]))
x.XCloseDisplay(ctypes.c_void_p(dpy)) if dpy else None
sys.exit(0 if ok else 1)
EOF
}

# selection_runs: "TOP HEIGHT" of each run of pixels in column SEL_X of the file
# list that differ from the column's commonest colour (the list's background),
# i.e. of each highlighted row; false when the screenshot cannot be read.
selection_runs() {
    local column bg
    column=$(column_colors "$SEL_X" $((FILE_LIST[1] + 1)) $((FILE_LIST[1] + FILE_LIST[3] - 2))) || return 1
    bg=$(echo "$column" | awk '{ print $2 }' | sort | uniq -c | sort -k1,1nr | awk 'NR == 1 { print $2 }')
    echo "$column" | awk -v bg="$bg" '
        $2 != bg { if (top == "") top = $1; last = $1; next }
        top != "" { print top, last - top + 1; top = "" }
        END { if (top != "") print top, last - top + 1 }'
}

# selected_row: prints the row (from 0) highlighted alone; false when none or several are.
selected_row() {
    local runs top height
    runs=$(selection_runs) && [ "$(echo "$runs" | grep -c .)" -eq 1 ] || return 1
    read -r top height <<<"$runs"
    [ "$height" -eq "$ROW_H" ] && [ $(((top - ROW_TOP) % ROW_H)) -eq 0 ] || return 1
    echo $(((top - ROW_TOP) / ROW_H))
}

# centre_file: prints the file whose colour the picture area's centre shows,
# within 4 levels a channel; false when it shows none.
centre_file() {
    local got i r g b want
    got=$(client_pixel $((PICTURE[0] + PICTURE[2] / 2)) $((PICTURE[1] + PICTURE[3] / 2)))
    IFS=, read -r r g b <<<"$got"
    for ((i = 0; i < COUNT; i++)); do
        IFS=, read -ra want <<<"$(colour_of "$i")"
        if [ $((r - want[0])) -le 4 ] && [ $((want[0] - r)) -le 4 ] && [ $((g - want[1])) -le 4 ] &&
            [ $((want[1] - g)) -le 4 ] && [ $((b - want[2])) -le 4 ] && [ $((want[2] - b)) -le 4 ]; then
            echo "$i"
            return 0
        fi
    done
    return 1
}

# shows_selected [ROW]: true when one row is highlighted (ROW, if given) and the
# picture area shows that row's file, in the same screenshot.
shows_selected() {
    local row file
    row=$(selected_row) && file=$(centre_file) || return 1
    [ -z "${1:-}" ] || [ "$row" -eq "$1" ] || return 1
    [ "$row" -eq "$file" ]
}

# The FontSize box sets the list to 8 points: 17 rows show, every file's.
small_rows() {
    click_rect "${FONTSIZE_BOX[@]}"
    click_first_file
    # shellcheck disable=SC2317  # called through until_shot
    first_small_row() {
        local runs
        runs=$(selection_runs) && [ "$(echo "$runs" | grep -c .)" -eq 1 ] || return 1
        read -r ROW_TOP ROW_H <<<"$runs"
        [ "$ROW_H" -lt 20 ] && [ "$ROW_TOP" -le $((FILE_LIST[1] + 3)) ]
    }
    until_shot 20 first_small_row || fail "no single 8-point row highlighted after FontSize and a click on the first file: $(selection_runs | tr '\n' ';')"
    pass "rows at 8 points: the first at client y $ROW_TOP, $ROW_H px high"
    until_shot 20 shows_selected 0 || fail "the first file's picture is not shown (centre $(client_pixel $((PICTURE[0] + PICTURE[2] / 2)) $((PICTURE[1] + PICTURE[3] / 2))))"
    pass "the first file is selected and its picture shown"
}

# moved_ten: true once the highlight is ten rows down or more.
moved_ten() {
    local row
    row=$(selected_row) && [ "$row" -ge 10 ]
}

run_held_key() {
    start_app
    local win visible row file
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    choose_all_files
    small_rows
    visible=$(((FILE_LIST[3] - 2 - (ROW_TOP - FILE_LIST[1])) / ROW_H))
    [ "$visible" -ge "$COUNT" ] || fail "the list shows $visible rows at 8 points, fewer than the $COUNT files: it would scroll"

    xdotool keydown Down || fail "xdotool keydown failed"
    HELD=Down
    until_shot 60 moved_ten || fail "ten rows not reached with Down held (highlighted runs: $(selection_runs | tr '\n' ';'); $(app_state))"
    xdotool keyup Down || fail "xdotool keyup failed"
    HELD=""
    pass "Down held until the selection was ten rows down"

    # The key repeat may run on, to the last file at most, before the release lands.
    until_shot 60 shows_selected ||
        fail "after the release the picture area does not come to show the selected file (row $(selected_row || echo none), picture of file $(centre_file || echo none))"
    row=$(selected_row)
    [ "$row" -ge 10 ] || fail "the selection is on row $row after the release, want ten or more"
    pass "row $row is selected and its file's picture is shown"

    # One more step, back up when the walk ended on the last file.
    local key=Down next=$((row + 1))
    [ "$row" -lt $((COUNT - 1)) ] || key=Up next=$((row - 1))
    press_key "$key"
    until_shot 30 shows_selected "$next" ||
        fail "one more $key: want row $next and its picture, got row $(selected_row || echo none), picture of file $(centre_file || echo none)"
    file=$(centre_file)
    pass "one more $key selects row $next and shows f$(printf %02d "$file")"
    close_app
}

# A key left down would keep repeating into the next test's clean-up.
release_key() { [ -z "$HELD" ] || xdotool keyup "$HELD" 2>/dev/null; cleanup; }

main() {
    e2e_init
    trap release_key EXIT
    make_workdir
    make_pictures
    start_display
    key_repeat 400 100
    run_held_key
    note "all checks passed in $(elapsed) s"
}

main
