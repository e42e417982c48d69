# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of the keys and clicks a user gives the lists and the filter
# box, through a private X server with openbox: Tab into the file list and End,
# Home; typed filters left with Return or Tab choose nothing; a filter chosen
# from the drop-down list with F4, arrows and Return; Ctrl+click and a click
# again reload the file; a filter chosen on a folder that was removed is
# answered with a box that Enter closes, and the program goes on.
# Usage: e2e_input.sh /path/to/lumora
set -uo pipefail

LUMORA=${1:?usage: e2e_input.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_input
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

RED="255,0,0"
GREEN="0,255,0"
BLUE="0,0,255"
YELLOW="255,255,0"

# The file list sorts them so: red first, blue last.
make_pictures() {
    make_picture "BMP3:1red.bmp" -size 64x48 xc:red
    make_picture "2green.gif" -size 64x48 "xc:#00ff00"
    make_picture "BMP3:3blue.bmp" -size 64x48 xc:blue
}

# From the drive list, where the focus is at start, Tab twice reaches the file
# list with no entry current: End must go to the last, Home to the first.
run_list_keys() {
    note "list keys"
    press_key Tab
    press_key Tab
    press_key End
    expect_shown "$BLUE" "Tab into the file list, End"
    press_key Home
    expect_shown "$RED" "Home"
}

# Typed text equal to an item, left with Return and then Tab, chooses nothing:
# the list still holds the bitmaps, so its first entry is the red one.
run_typed_filter() {
    note "typing into the filter box"
    click_rect "${FILTER_TEXT[@]}"
    press_key ctrl+a
    type_text "*.gif"
    press_key Return
    press_key ctrl+a
    type_text "*.gif"
    press_key Tab
    click_first_file
    expect_shown "$RED" "typed *.gif, then Return and Tab: the first file"
    press_key Down
    expect_shown "$GREEN" "Down: the second file"
}

# A plain click on the entry a Ctrl+click has just cleared selects it again,
# which loads it anew: the file has turned yellow meanwhile.
run_reselect() {
    note "Ctrl+click, then a click"
    click_first_file
    expect_shown "$RED" "a click on the first file"
    click_first_file ctrl
    make_picture "BMP3:1red.bmp" -size 64x48 xc:yellow
    click_first_file
    expect_shown "$YELLOW" "a click selecting the file again"
}

# F4 drops the list down; Home, then Down twice reaches "*.gif"; Return chooses it.
run_chosen_filter() {
    note "choosing a filter from the list"
    open_filter_list
    press_key Home
    press_key Down
    press_key Down
    press_key Return
    wait_popup_closed
    click_first_file
    expect_shown "$GREEN" "*.gif chosen: the first file is the GIF"
}

# The folder on show is removed; choosing a filter says so in a box, Enter
# closes it, and the program goes on to EXIT.
run_removed_folder() {
    note "a filter on a folder that was removed"
    rm -rf "$WORK/pics" || fail "cannot remove the folder on show"
    open_filter_list
    press_key Up
    press_key Return
    local box
    box=$(wait_window Lumora 10) || fail "no box about the removed folder ($(app_state))"
    wait_for 10 is_active "$box" || fail "the box about the removed folder did not get the focus"
    pass "a box about the removed folder appeared and has the focus"
    press_key Return
    wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Lumora\$' >/dev/null 2>&1" ||
        fail "Enter did not close the box"
    process_running "$APP_PID" || fail "lumora ended after the box: $(cat "$APP_LOG")"
    pass "Enter closed the box and lumora goes on"
    expect_shown "$GREEN" "the picture on show stays"

    click_rect "${EXIT_RECT[@]}"
    answer_goodbye "clicking EXIT"
}

main() {
    e2e_init
    make_workdir
    make_pictures
    start_display
    start_app
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    run_list_keys
    run_typed_filter
    run_reselect
    run_chosen_filter
    run_removed_folder
    note "all checks passed in $(elapsed) s"
}

main
