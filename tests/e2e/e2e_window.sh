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
TITLE="Lumora 1.0 By Orvandel"
PEACH="255,224,192"
ORANGE="255,128,0"
BLACK="0,0,0"
WHITE="255,255,255"

WORK=""
XVFB_PID=""
WM_PID=""
APP_PID=""
APP_LOG=""
SHOT=""
ORIGIN_X=0
ORIGIN_Y=0
START_TIME=$EPOCHREALTIME

# ---------------------------------------------------------------- reporting

note() { echo "e2e_window: $*"; }
pass() { echo "  ok: $*"; }

fail() {
    echo "e2e_window: FAIL: $*" >&2
    if [ -n "$APP_LOG" ] && [ -s "$APP_LOG" ]; then
        echo "--- program output ---" >&2
        cat "$APP_LOG" >&2
    fi
    if [ -n "${LUMORA_E2E_SHOTS:-}" ] && [ -n "${DISPLAY:-}" ]; then
        mkdir -p "$LUMORA_E2E_SHOTS"
        import -window root "$LUMORA_E2E_SHOTS/failure.png" 2>/dev/null &&
            echo "screen at failure: $LUMORA_E2E_SHOTS/failure.png" >&2
    fi
    exit 1
}

# ---------------------------------------------------------------- clean-up

stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    local i
    for ((i = 0; i < 40; i++)); do
        process_running "$pid" || break
        sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_pid "$APP_PID"
    stop_pid "$WM_PID"
    stop_pid "$XVFB_PID"
    [ -n "$WORK" ] && rm -rf "$WORK"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM

# ---------------------------------------------------------------- polling

# True while the process runs; a child that has ended but is not yet reaped
# is a zombie, which kill -0 would still report as alive.
process_running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; false on timeout.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# ---------------------------------------------------------------- X server, WM

start_x() {
    local dfile="$WORK/display"
    : >"$dfile"
    # -displayfd lets the server pick a free display and tells it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$dfile" \
        >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    display_ready() {
        process_running "$XVFB_PID" || fail "Xvfb ended: $(cat "$WORK/xvfb.log")"
        grep -q '^[0-9][0-9]*$' "$dfile"
    }
    wait_for 10 display_ready || fail "Xvfb did not report a display"
    DISPLAY=":$(head -n1 "$dfile")"
    export DISPLAY
    note "X server on $DISPLAY"
}

start_wm() {
    # An own config keeps the test independent of the machine's openbox setup;
    # Alt+F4 is the window manager's close used in the second run.
    cat >"$WORK/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
EOF
    openbox --sm-disable --config-file "$WORK/rc.xml" >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    wm_ready() {
        process_running "$WM_PID" || fail "openbox ended: $(cat "$WORK/openbox.log")"
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
    }
    wait_for 10 wm_ready || fail "openbox did not start managing the screen"
    note "openbox running"
}

make_workdir() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumora-e2e.XXXXXX") || fail "cannot make a temporary folder"
    mkdir -p "$WORK/home" "$WORK/pics"
    mkdir -m 700 "$WORK/run"
    # A private home and runtime folder so that nothing is left behind.
    export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
    export XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
    export XDG_DATA_HOME="$WORK/home/.local/share"
    unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER XAUTHORITY
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
    export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
    # Two pictures so the file list is not empty.
    convert -size 16x12 xc:red "$WORK/pics/a.bmp" || fail "convert could not make a.bmp"
    convert -size 16x12 xc:blue "$WORK/pics/b.gif" || fail "convert could not make b.gif"
}

# ---------------------------------------------------------------- the program

start_app() {
    APP_LOG="$WORK/lumora.log"
    (cd "$WORK/pics" && exec "$LUMORA") >"$APP_LOG" 2>&1 &
    APP_PID=$!
    note "started lumora (pid $APP_PID) in $WORK/pics"
}

# wait_app_exit SECONDS [COMMAND...]: waits for the program to end and sets
# APP_STATUS; COMMAND runs on every poll and may fail the test.
wait_app_exit() {
    local deadline=$((SECONDS + $1))
    shift
    while process_running "$APP_PID"; do
        [ $# -eq 0 ] || "$@"
        [ "$SECONDS" -lt "$deadline" ] || fail "lumora did not end within the deadline"
        sleep 0.05
    done
    wait "$APP_PID"
    APP_STATUS=$?
    APP_PID=""
}

# find_window NAME: prints the id of the mapped window named exactly NAME.
find_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

# wait_window NAME SECONDS: prints the window's id once it is mapped.
wait_window() {
    local name=$1 deadline=$((SECONDS + $2)) id
    while :; do
        id=$(find_window "$name")
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ -z "$APP_PID" ] || process_running "$APP_PID" || return 1
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

active_window() {
    xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p'
}

is_active() { [ "$(($(active_window)))" -eq "$(($1))" ] 2>/dev/null; }

# ---------------------------------------------------------------- window properties

# has_atom WINDOW PROPERTY ATOM: true when the atom list PROPERTY holds ATOM.
has_atom() {
    xprop -id "$1" "$2" | sed 's/^[^=]*= //' | tr ',' '\n' | tr -d ' ' | grep -qx "$3"
}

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

shoot() {
    SHOT="$WORK/screen.png"
    import -window root "$SHOT" 2>/dev/null || fail "import could not take a screenshot"
}

# pixel_at X Y: prints "R,G,B" of the screen pixel in the last screenshot.
pixel_at() {
    local p="p{$1,$2}"
    convert "$SHOT" -format \
        "%[fx:int(255*$p.r+0.5)],%[fx:int(255*$p.g+0.5)],%[fx:int(255*$p.b+0.5)]" info:
}

# client_pixel X Y: the pixel at client-area coordinates.
client_pixel() { pixel_at $((ORIGIN_X + $1)) $((ORIGIN_Y + $2)); }

around() {
    local dx dy out=""
    for dy in -1 0 1; do
        for dx in -1 0 1; do
            out+="($(($1 + dx)),$(($2 + dy)))=$(client_pixel $(($1 + dx)) $(($2 + dy))) "
        done
    done
    echo "$out"
}

# expect_pixel X Y RGB WHAT: the client-area pixel must be exactly RGB. It takes
# fresh screenshots until the deadline, since the window may still be painting.
expect_pixel() {
    local x=$1 y=$2 want=$3 what=$4 got deadline=$((SECONDS + 3))
    while :; do
        got=$(client_pixel "$x" "$y")
        [ "$got" = "$want" ] && break
        [ "$SECONDS" -lt "$deadline" ] || fail "$what at client ($x,$y): want $want, got $got; around it: $(around "$x" "$y")"
        sleep 0.05
        shoot
    done
    pass "$what at client ($x,$y) is $want"
}

# find_client_origin WINDOW: sets ORIGIN_X/Y to the client area's top-left on the screen.
find_client_origin() {
    local win=$1 info w h
    info=$(xwininfo -id "$win") || fail "xwininfo failed for $win"
    ORIGIN_X=$(echo "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\).*/\1/p')
    ORIGIN_Y=$(echo "$info" | sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\).*/\1/p')
    w=$(echo "$info" | sed -n 's/.*Width: *\([0-9]*\).*/\1/p')
    h=$(echo "$info" | sed -n 's/.*Height: *\([0-9]*\).*/\1/p')
    if [ "$w" != 577 ] || [ "$h" != 319 ]; then
        fail "client area is ${w}x${h}, want 577x319"
    fi
    pass "client area is 577x319 at screen ($ORIGIN_X,$ORIGIN_Y)"
}

# The origin is right when its pixel is peach and the frame just outside is not.
check_client_origin() {
    shoot
    expect_pixel 0 0 "$PEACH" "client area's top-left pixel"
    local left up
    left=$(client_pixel -1 0) up=$(client_pixel 0 -1)
    if [ "$left" = "$PEACH" ] || [ "$up" = "$PEACH" ]; then
        fail "pixel left of or above the client origin is peach ($left / $up): origin is not the client area's corner"
    fi
    pass "pixels left of and above the origin belong to the frame ($left / $up)"
}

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

save_window_shot() {
    [ -n "${LUMORA_E2E_SHOTS:-}" ] || return 0
    mkdir -p "$LUMORA_E2E_SHOTS"
    convert "$SHOT" -crop "577x319+$ORIGIN_X+$ORIGIN_Y" +repage "$LUMORA_E2E_SHOTS/window.png" ||
        fail "could not save the window screenshot"
    note "window screenshot: $LUMORA_E2E_SHOTS/window.png"
}

# ---------------------------------------------------------------- actions

click_client() {
    xdotool mousemove --sync $((ORIGIN_X + $1)) $((ORIGIN_Y + $2)) click 1 || fail "xdotool click failed"
}

# Tells whether the program is still running, for failure messages.
app_state() {
    if process_running "$APP_PID"; then echo "lumora is still running"; else echo "lumora has ended"; fi
}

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
    wait_for 5 is_active "$win" || fail "window did not get the focus"
    pass "window is the active window"

    check_wm_actions "$win"
    check_motif_hints "$win"
    find_client_origin "$win"
    check_client_origin
    check_window_pixels
    save_window_shot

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
    wait_for 5 is_active "$box" || fail "GoodBye box did not get the focus"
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
    wait_for 5 is_active "$win" || fail "window did not get the focus"
    # A real key press, not one sent to the window, so that openbox's Alt+F4 binding sees it.
    xdotool key alt+F4 || fail "xdotool key failed"
    wait_app_exit 10 no_goodbye
    [ "$APP_STATUS" -eq 0 ] || fail "exit status after a window-manager close is $APP_STATUS, want 0"
    pass "lumora ended with status 0 after Alt+F4, without a GoodBye box"
}

main() {
    [ -x "$LUMORA" ] || fail "not an executable: $LUMORA"
    local tool
    for tool in Xvfb openbox xdotool xprop xwininfo import convert; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    make_workdir
    start_x
    start_wm
    run_exit_button
    run_wm_close
    note "all checks passed in $(awk -v a="$START_TIME" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
}

main
