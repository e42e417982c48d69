# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of Lumora's main window on a private X server with openbox:
# window manager actions, a few screen pixels, EXIT with its GoodBye box, and a
# close from the window manager.
# Usage: e2e_window.sh /path/to/lumora
# With LUMORA_E2E_SHOTS set, a screenshot of the window is left in that folder.
set -uo pipefail

LUMORA=${1:?usage: e2e_window.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_window
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# ---------------------------------------------------------------- window properties

check_wm_actions() {
    local win=$1 prop=_NET_WM_ALLOWED_ACTIONS
    xprop -id "$win" "$prop" | grep -q '=' || fail "$prop is not set on the window"
    has_atom "$win" $prop _NET_WM_ACTION_CLOSE || fail "window manager does not allow close"
    pass "window manager allows close"
    local a
    for a in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_RESIZE; do
        has_atom "$win" $prop $a && fail "window manager allows ${a#_NET_WM_ACTION_}: $(xprop -id "$win" $prop)"
    done
    pass "window manager allows neither maximise nor resize"
    if has_atom "$win" $prop _NET_WM_ACTION_MINIMIZE; then
        note "NOTE: openbox lists MINIMIZE anyway (it ignores the Motif iconify bit); checking the program's Motif hints instead"
    fi
}

# The program's own request: openbox 3.6 ignores the Motif minimise, maximise
# and close bits, so the window manager's list cannot show them.
check_motif_hints() {
    local win=$1 line words flags funcs
    line=$(xprop -id "$win" _MOTIF_WM_HINTS)
    echo "$line" | grep -q '=' || fail "_MOTIF_WM_HINTS is not set: $line"
    read -r -a words <<<"$(echo "${line#*= }" | tr ',' ' ')"
    [ "${#words[@]}" -ge 3 ] || fail "_MOTIF_WM_HINTS too short: $line"
    flags=$((words[0])) funcs=$((words[1]))
    note "Motif hints: flags=$(printf 0x%x $flags) functions=$(printf 0x%x $funcs)"
    ((flags & 0x1)) || fail "Motif hints do not set the functions flag: $line"
    ((funcs & 0x1)) && fail "Motif functions have MWM_FUNC_ALL (every function but the listed ones): $line"
    ((funcs & 0x8)) && fail "Motif functions allow minimise: $line"
    ((funcs & 0x10)) && fail "Motif functions allow maximise: $line"
    ((funcs & 0x20)) || fail "Motif functions do not allow close: $line"
    pass "program asks for close but neither minimise nor maximise"
}

# ---------------------------------------------------------------- pixels

check_window_pixels() {
    expect_pixel 400 150 "$PEACH" "bare window (empty picture area)"
    expect_pixel 163 83 "$ORANGE" "Command2 face"
    expect_pixel 196 108 "$ORANGE" "Command2 face, lower right"
    # 21x21 arrow centred in the 41x33 button: picture at client (170,86).
    expect_pixel 180 91 "$BLACK" "arrow apex"
    expect_pixel 179 91 "$WHITE" "left of the arrow apex"
    expect_pixel 181 91 "$WHITE" "right of the arrow apex"
    expect_pixel 180 90 "$WHITE" "above the arrow apex"
    expect_pixel 171 100 "$BLACK" "left end of the arrow base"
    expect_pixel 189 100 "$BLACK" "right end of the arrow base"
    expect_pixel 170 100 "$WHITE" "left of the arrow base"
    expect_pixel 190 100 "$WHITE" "right of the arrow base"
}

# ---------------------------------------------------------------- actions

no_goodbye() {
    local box
    box=$(find_window GoodBye)
    [ -z "$box" ] || fail "a GoodBye box appeared on a window-manager close"
}

# ---------------------------------------------------------------- the runs

run_exit_button() {
    note "run 1: window, pixels, EXIT"
    start_app
    local win box
    win=$(wait_window "$TITLE" 15) || fail "no window named \"$TITLE\" appeared ($(app_state))"
    pass "window \"$TITLE\" is mapped ($win)"
    wait_for 10 is_active "$win" || fail "window did not get the focus"
    pass "window is the active window"

    check_wm_actions "$win"
    check_motif_hints "$win"
    find_client_origin "$win"
    check_client_origin
    check_window_pixels
    save_shot window

    click_client $((488 + 81 / 2)) $((280 + 33 / 2))
    box=$(wait_window GoodBye 10) || fail "no GoodBye box after clicking EXIT ($(app_state))"
    pass "GoodBye box appeared ($box)"
    process_running "$APP_PID" || fail "lumora ended before the box was answered"
    has_atom "$box" _NET_WM_STATE _NET_WM_STATE_MODAL || fail "GoodBye box is not modal: $(xprop -id "$box" _NET_WM_STATE)"
    pass "GoodBye box is modal"
    local owner
    owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
    if [ -z "$owner" ] || [ "$((owner))" -ne "$((win))" ]; then
        fail "GoodBye box does not belong to the main window (WM_TRANSIENT_FOR: ${owner:-none})"
    fi
    pass "GoodBye box belongs to the main window"
    # On X11 the box offers no copy of its text and its label is not selectable.
    note "NOTE: the box's text is not read (no tool here can)"
    wait_for 10 is_active "$box" || fail "GoodBye box did not get the focus"
    pass "GoodBye box has the focus"

    xdotool key Return || fail "xdotool key failed"
    wait_app_exit 10
    [ "$APP_STATUS" -eq 0 ] || fail "exit status after GoodBye is $APP_STATUS, want 0"
    pass "lumora ended with status 0 after Enter on the box"
}

run_wm_close() {
    note "run 2: close from the window manager"
    start_app
    local win
    win=$(wait_window "$TITLE" 15) || fail "no window named \"$TITLE\" appeared ($(app_state))"
    xdotool windowactivate --sync "$win" >/dev/null 2>&1
    wait_for 10 is_active "$win" || fail "window did not get the focus"
    # A real key press, not one sent to the window, so that openbox's Alt+F4 binding sees it.
    xdotool key alt+F4 || fail "xdotool key failed"
    wait_app_exit 10 no_goodbye
    [ "$APP_STATUS" -eq 0 ] || fail "exit status after a window-manager close is $APP_STATUS, want 0"
    pass "lumora ended with status 0 after Alt+F4, without a GoodBye box"
}

main() {
    e2e_init
    make_workdir
    # Two pictures so the file list is not empty.
    make_picture a.bmp -size 16x12 xc:red
    make_picture b.gif -size 16x12 xc:blue
    start_display
    run_exit_button
    run_wm_close
    note "all checks passed in $(elapsed) s"
}

main
