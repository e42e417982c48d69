# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of hostile starts on a private X server with openbox: the
# real program started in a folder that was removed, in one it may enter but
# not list (mode 0311, as a user who is not root), and in one whose path is
# longer than PATH_MAX. Each time the window must come up and the program go
# on until it is closed. Then a start in a session without XDG_RUNTIME_DIR, as
# under xvfb-run, prints nothing about it. Last, a scrolled list filled anew
# shows its first rows.
# Usage: e2e_start.sh /path/to/lumora
set -uo pipefail

LUMORA=${1:?usage: e2e_start.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_start
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

RED="255,0,0"
BLUE="0,0,255"

# expect_running_window WHAT: the main window is up, and the program still runs.
expect_running_window() {
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    process_running "$APP_PID" || fail "$1: lumora ended: $(cat "$APP_LOG")"
    pass "$1: the window is up and lumora runs"
}

# A shell whose folder was deleted starts the program: the lists open on the
# nearest ancestor that still opens, here the one holding the red picture.
run_removed() {
    note "start in a removed folder"
    mkdir -p "$WORK/pics/gone/deeper" || fail "cannot make the folders"
    start_app_in "$WORK/pics/gone/deeper" sh -c 'rmdir "$PWD" "${PWD%/*}" && exec "$0"'
    expect_running_window "removed folder"
    click_first_file
    expect_shown "$RED" "removed folder: the first file of the nearest folder that opens"
    close_app
}

# Mode 0311: the folder can be entered but not listed. The lists open on the
# folder above it, so the first file there, the red one, is what a click shows.
run_unlistable() {
    note "start in a folder that cannot be listed"
    local as=()
    mkdir -p "$WORK/pics/locked" || fail "cannot make the folder"
    make_picture "BMP3:locked/inside.bmp" -size 64x48 xc:red
    chmod 0311 "$WORK/pics/locked"
    if [ "$(id -u)" -eq 0 ]; then
        # Root lists every folder: the program runs as nobody, who needs a way in.
        command -v setpriv >/dev/null || fail "setpriv is not installed"
        chmod 0755 "$WORK" "$WORK/pics"
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    start_app_in "$WORK/pics/locked" "${as[@]}"
    expect_running_window "unlistable folder"
    click_first_file
    expect_shown "$RED" "unlistable folder: the first file of the folder above it"
    close_app
    chmod 0755 "$WORK/pics/locked"
}

# Twenty-five names of 200 bytes: past PATH_MAX (4096), made and entered one
# step at a time since no single call takes the whole path.
run_long_path() {
    note "start in a folder whose path is longer than PATH_MAX"
    local name i
    name=$(printf 'x%.0s' $(seq 200))
    (
        cd "$WORK/pics" || exit 1
        for ((i = 0; i < 25; i++)); do mkdir "$name" && cd "$name" || exit 1; done
    ) || fail "cannot make the long path"
    start_app_in "$WORK/pics" bash -c 'for i in {1..25}; do cd -P "$0" 2>/dev/null || exit 9; done; exec "$1"' "$name"
    expect_running_window "long path"
    close_app
}

# Thirty files, the list scrolled to its end with End; a filter chosen from
# the list fills it anew, and its first row is at the top again: a click there
# shows the first file, not one further down.
run_refilled_list() {
    note "a list filled anew shows its first rows"
    local i
    mkdir -p "$WORK/many" || fail "cannot make the folder"
    # Red first, blue last, green between: a click on a row out of place shows green.
    make_picture "BMP3:../many/a01.bmp" -size 64x48 xc:red
    make_picture "BMP3:../many/b02.bmp" -size 64x48 "xc:#00ff00"
    for ((i = 3; i < 30; i++)); do
        cp "$WORK/many/b02.bmp" "$WORK/many/$(printf 'b%02d' "$i").bmp" || fail "cannot copy a picture"
    done
    make_picture "BMP3:../many/b30.bmp" -size 64x48 xc:blue
    start_app_in "$WORK/many"
    expect_running_window "thirty files"
    press_key Tab
    press_key Tab
    press_key End
    expect_shown "$BLUE" "Tab into the file list, End: the last file"
    choose_all_files
    click_first_file
    expect_shown "$RED" "\"*.*\" chosen after End: the first row is the first file"
    close_app
}

# No XDG_RUNTIME_DIR, as under xvfb-run or su: Qt makes a private folder in
# TMPDIR, here $WORK, and the program prints no line about it.
run_without_runtime_dir() {
    note "start without XDG_RUNTIME_DIR"
    local fallback
    fallback="$WORK/runtime-$(id -un)"
    start_app_in "$WORK/pics" env -u XDG_RUNTIME_DIR TMPDIR="$WORK"
    expect_running_window "no XDG_RUNTIME_DIR"
    close_app
    [ -d "$fallback" ] || fail "Qt made no runtime folder at $fallback: the variable reached it after all?"
    [ "$(stat -c %a "$fallback")" = 700 ] || fail "Qt's runtime folder $fallback has mode $(stat -c %a "$fallback"), want 700"
    if grep -q XDG_RUNTIME_DIR "$APP_LOG"; then
        fail "the program printed a line about XDG_RUNTIME_DIR"
    fi
    pass "no line about XDG_RUNTIME_DIR, and Qt's own folder $fallback is private"
}

main() {
    e2e_init
    make_workdir
    make_picture "BMP3:1red.bmp" -size 64x48 xc:red
    start_display
    run_removed
    run_unlistable
    run_long_path
    run_without_runtime_dir
    run_refilled_list
    note "all checks passed in $(elapsed) s"
}

main
