# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of Lumora's main window on a private X server with openbox:
# window manager actions, a few screen pixels, the drive box's colours and its
# focus at start, EXIT with its GoodBye box by a click and by Tab and Return, and
# a close from the window manager.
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

# ---------------------------------------------------------------- the drive box

LIGHT_YELLOW="255,255,192"
DRIVE_BOX=(16 8 137 21)

check_drive_face() {
    # Right of its text, left of its arrow, inside its frame.
    expect_pixel 60 13 "$LIGHT_YELLOW" "drive box face, upper"
    expect_pixel 90 18 "$LIGHT_YELLOW" "drive box face, middle"
    expect_pixel 120 25 "$LIGHT_YELLOW" "drive box face, lower"
}

# region_sum X Y W H: a checksum of a client-area rectangle in the last screenshot.
region_sum() {
    convert "$SHOT" -crop "$3x$4+$((ORIGIN_X + $1))+$((ORIGIN_Y + $2))" +repage -depth 8 rgb:- | md5sum | cut -d' ' -f1
}

# region_is_not SUM X Y W H: true when the rectangle no longer looks as it did.
region_is_not() {
    local sum=$1
    shift
    [ "$(region_sum "$@")" != "$sum" ]
}

# The drive box has the focus at start, and it shows: once Tab has moved the
# focus on, the box looks different. Shift+Tab brings it back.
check_focus_at_start() {
    shoot
    local start
    start=$(region_sum "${DRIVE_BOX[@]}")
    press_key Tab
    until_shot 10 region_is_not "$start" "${DRIVE_BOX[@]}" ||
        fail "the drive box looks the same with the focus and without: no focus shows at start"
    pass "the drive box shows the focus at start"
    press_key shift+Tab
    until_shot 10 region_is_not "$(region_sum "${DRIVE_BOX[@]}")" "${DRIVE_BOX[@]}" ||
        fail "Shift+Tab did not bring the focus back to the drive box"
}

# popup_geometry: "X Y W H" of the program's mapped window that is not the main one.
popup_geometry() {
    local id info
    for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        [ "$((id))" -eq "$(($1))" ] && continue
        info=$(xwininfo -id "$id") || continue
        echo "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\).*/\1/p;s/.*Absolute upper-left Y: *\(-*[0-9]*\).*/\1/p;s/.*Width: *\([0-9]*\).*/\1/p;s/.*Height: *\([0-9]*\).*/\1/p' | tr '\n' ' '
        return 0
    done
    return 1
}

# The drive box's list, dropped down with F4: no pixel of it is the menu grey
# it had, and a row other than the chosen one (which keeps the platform's
# highlight) is light yellow. The chosen row lies over the box; a machine with
# one drive has no other row. The pointer rests left of the window, so that no
# row under it takes the highlight.
check_drive_rows() {
    local win=$1 geo box_top=$((ORIGIN_Y + DRIVE_BOX[1])) box_bottom=$((ORIGIN_Y + DRIVE_BOX[1] + DRIVE_BOX[3]))
    xdotool mousemove 2 2 || fail "xdotool mousemove failed"
    press_key F4
    wait_for 10 popup_open || fail "F4 did not drop the drive box's list down ($(app_state))"
    read -r -a geo <<<"$(popup_geometry "$win")"
    [ "${#geo[@]}" -eq 4 ] || fail "could not read the drive list's geometry: ${geo[*]}"
    note "drive list at screen (${geo[0]},${geo[1]}), ${geo[2]}x${geo[3]}"
    local x=$((geo[0] + geo[2] - 6)) y=""
    if [ "${geo[1]}" -lt $((box_top - 10)) ]; then
        y=$((geo[1] + 10))
    elif [ $((geo[1] + geo[3])) -gt $((box_bottom + 10)) ]; then
        y=$((geo[1] + geo[3] - 10))
    fi
    # shellcheck disable=SC2317  # called through until_shot
    list_drawn() {
        local inside grey
        inside=$(convert "$SHOT" -crop "$((geo[2] - 2))x$((geo[3] - 2))+$((geo[0] + 1))+$((geo[1] + 1))" +repage \
            -depth 8 -format %c histogram:info:-) || return 1
        grey=$(echo "$inside" | grep -c '(239,239,239)')
        [ "$grey" -eq 0 ] || return 1
        [ -z "$y" ] || [ "$(pixel_at "$x" "$y")" = "$LIGHT_YELLOW" ]
    }
    until_shot 10 list_drawn ||
        fail "the drive list shows menu grey or a row that is not light yellow (screen ($x,${y:-none}): $(pixel_at "$x" "${y:-${geo[1]}}"))"
    if [ -n "$y" ]; then
        pass "an unchosen row of the drive list is $LIGHT_YELLOW at screen ($x,$y), and no pixel of it is menu grey"
    else
        pass "no pixel of the drive list is menu grey"
        note "NOTE: one drive here, so its only row is the chosen one, in the platform's highlight"
    fi
    save_popup_shot drive-list "${geo[@]}"
    press_key Escape
    wait_for 10 popup_closed || fail "Escape did not close the drive list ($(app_state))"
}

save_popup_shot() {
    [ -n "${LUMORA_E2E_SHOTS:-}" ] || return 0
    mkdir -p "$LUMORA_E2E_SHOTS"
    convert "$SHOT" -crop "$4x$5+$2+$3" +repage "$LUMORA_E2E_SHOTS/$1.png" || fail "could not save the list's screenshot"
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
    check_drive_face
    save_shot window
    check_focus_at_start
    check_drive_rows "$win"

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

# Tab from the drive box to "EXIT" (folders, files, four boxes, the option
# group, the filter box), then Return: the GoodBye box.
run_exit_by_keyboard() {
    note "run 3: Tab to EXIT, Return"
    start_app
    local win exit_look i
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    shoot
    exit_look=$(region_sum "${EXIT_RECT[@]}")
    for ((i = 0; i < 9; i++)); do press_key Tab; done
    until_shot 10 region_is_not "$exit_look" "${EXIT_RECT[@]}" || fail "EXIT never showed the focus after nine Tabs"
    pass "EXIT shows the focus after nine Tabs"
    save_shot exit-focused
    press_key Return
    answer_goodbye "Return on a focused EXIT"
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
    run_exit_by_keyboard
    run_wm_close
    note "all checks passed in $(elapsed) s"
}

main
