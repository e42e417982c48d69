# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# Helpers shared by the end-to-end scripts: a private X server with openbox, the
# program in a temporary folder, polling with deadlines, screen pixels, clicks.
# A script sets E2E_NAME and LUMORA, sources this file and calls e2e_init.

TITLE="Lumora 1.0 By Orvandel"
WORK=""
XVFB_PID=""
WM_PID=""
APP_PID=""
APP_LOG=""
APP_STATUS=""
SHOT=""
ORIGIN_X=0
ORIGIN_Y=0
START_TIME=$EPOCHREALTIME

# Colours as pixel_at prints them, for the scripts that source this file.
# shellcheck disable=SC2034
{
    PEACH="255,224,192"
    ORANGE="255,128,0"
    BLACK="0,0,0"
    WHITE="255,255,255"
}

# ---------------------------------------------------------------- reporting

note() { echo "$E2E_NAME: $*"; }
pass() { echo "  ok: $*"; }

fail() {
    echo "$E2E_NAME: FAIL: $*" >&2
    if [ -n "$APP_LOG" ] && [ -s "$APP_LOG" ]; then
        echo "--- program output ---" >&2
        cat "$APP_LOG" >&2
    fi
    if [ -n "${LUMORA_E2E_SHOTS:-}" ] && [ -n "${DISPLAY:-}" ]; then
        mkdir -p "$LUMORA_E2E_SHOTS"
        import -window root "$LUMORA_E2E_SHOTS/$E2E_NAME-failure.png" 2>/dev/null &&
            echo "screen at failure: $LUMORA_E2E_SHOTS/$E2E_NAME-failure.png" >&2
    fi
    exit 1
}

elapsed() { awk -v a="$START_TIME" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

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

# e2e_init: checks the program and the tools, sets the traps.
e2e_init() {
    trap cleanup EXIT
    trap 'fail "interrupted"' INT TERM
    [ -x "$LUMORA" ] || fail "not an executable: $LUMORA"
    local tool
    for tool in Xvfb openbox xdotool xprop xwininfo import convert; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

# ---------------------------------------------------------------- polling

# True while the process runs; a child that has ended but is not yet reaped
# is a zombie, which kill -0 would still report as alive.
process_running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; false on timeout,
# or at once when COMMAND says with status 2 that it never will.
wait_for() {
    local deadline=$((SECONDS + $1)) rc
    shift
    while :; do
        "$@"
        rc=$?
        [ "$rc" -eq 0 ] && return 0
        [ "$rc" -ne 2 ] && [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# ---------------------------------------------------------------- X server, WM

# try_start_x: a private X server; false when it did not come up.
try_start_x() {
    local dfile="$WORK/display"
    : >"$dfile"
    # -displayfd lets the server pick a free display and tells it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$dfile" \
        >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    # shellcheck disable=SC2317  # called through wait_for
    display_ready() {
        process_running "$XVFB_PID" || return 2
        grep -q '^[0-9][0-9]*$' "$dfile"
    }
    wait_for 10 display_ready && process_running "$XVFB_PID" || return 1
    DISPLAY=":$(head -n1 "$dfile")"
    export DISPLAY
    note "X server on $DISPLAY"
}

# try_start_wm: openbox on the display; false when it did not start managing it.
try_start_wm() {
    # An own config keeps the test independent of the machine's openbox setup;
    # Alt+F4 is the window manager's close.
    cat >"$WORK/rc.xml" <<'EOF2'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
EOF2
    openbox --sm-disable --config-file "$WORK/rc.xml" >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    # shellcheck disable=SC2317  # called through wait_for
    wm_ready() {
        process_running "$WM_PID" || return 2
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
    }
    wait_for 10 wm_ready && process_running "$WM_PID" || return 1
    note "openbox running"
}

# start_display: the X server and openbox. Many servers starting at once (tests
# run in parallel) can lose a display to another between its choice and its first
# client, so a failed start is tried again on a new server.
start_display() {
    local try
    for try in 1 2 3; do
        if try_start_x && try_start_wm; then
            return 0
        fi
        note "the X server or openbox did not come up (try $try): $(cat "$WORK/xvfb.log" "$WORK/openbox.log" 2>/dev/null | tail -n 3)"
        stop_pid "$WM_PID"
        stop_pid "$XVFB_PID"
        WM_PID="" XVFB_PID=""
    done
    fail "no X server with openbox after three tries"
}

# Makes $WORK with an empty $WORK/pics for the script's pictures.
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
}

# make_picture [FORMAT:]FILE CONVERT-ARGS...: a picture $WORK/pics/FILE made by
# convert, in FORMAT when given (BMP3: for the old bitmap header).
make_picture() {
    local file=${1#*:} format=""
    [ "$file" = "$1" ] || format=${1%%:*}:
    shift
    convert "$@" "$format$WORK/pics/$file" || fail "convert could not make $file"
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
    # shellcheck disable=SC2034  # read by the caller
    APP_STATUS=$?
    APP_PID=""
}

# Tells whether the program is still running, for failure messages.
app_state() {
    if process_running "$APP_PID"; then echo "lumora is still running"; else echo "lumora has ended"; fi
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

# wait_main_window: prints the id of the main window once it is mapped and
# active; run in $(...), its failure ends only that subshell, so the caller exits.
wait_main_window() {
    local win
    win=$(wait_window "$TITLE" 15) || fail "no window named \"$TITLE\" appeared ($(app_state))"
    wait_for 10 is_active "$win" || fail "window did not get the focus"
    echo "$win"
}

# has_atom WINDOW PROPERTY ATOM: true when the atom list PROPERTY holds ATOM.
has_atom() {
    xprop -id "$1" "$2" | sed 's/^[^=]*= //' | tr ',' '\n' | tr -d ' ' | grep -qx "$3"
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
    local x=$1 y=$2 want=$3 what=$4 got deadline=$((SECONDS + 10))
    while :; do
        got=$(client_pixel "$x" "$y")
        [ "$got" = "$want" ] && break
        [ "$SECONDS" -lt "$deadline" ] || fail "$what at client ($x,$y): want $want, got $got; around it: $(around "$x" "$y")"
        sleep 0.05
        shoot
    done
    pass "$what at client ($x,$y) is $want"
}

# region_colors X Y W H: the colours of a client-area rectangle in the last
# screenshot, one "COUNT R,G,B" a line, most frequent first; false when it
# cannot read them, so that a broken read never looks like a plain area.
region_colors() {
    local out
    out=$(convert "$SHOT" -crop "$3x$4+$((ORIGIN_X + $1))+$((ORIGIN_Y + $2))" +repage -depth 8 \
        -format %c histogram:info:- |
        sed -n 's/^ *\([0-9]*\): *(\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2,\3,\4/p' |
        sort -k1,1nr)
    [ -n "$out" ] && echo "$out"
}

# column_colors X Y0 Y1: "Y R,G,B" for each client pixel of column X from Y0 to
# Y1; false unless it read them all.
column_colors() {
    local out
    out=$(convert "$SHOT" -crop "1x$(($3 - $2 + 1))+$((ORIGIN_X + $1))+$((ORIGIN_Y + $2))" +repage -depth 8 txt:- |
        sed -n "s/^0,\([0-9]*\): *(\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2,\3,\4/p" |
        awk -v y0="$2" '{ print $1 + y0, $2 }')
    [ "$(echo "$out" | grep -c .)" -eq $(($3 - $2 + 1)) ] && echo "$out"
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

# save_shot NAME: with LUMORA_E2E_SHOTS set, keeps the window of the last screenshot as NAME.png.
save_shot() {
    [ -n "${LUMORA_E2E_SHOTS:-}" ] || return 0
    mkdir -p "$LUMORA_E2E_SHOTS"
    convert "$SHOT" -crop "577x319+$ORIGIN_X+$ORIGIN_Y" +repage "$LUMORA_E2E_SHOTS/$1.png" ||
        fail "could not save the window screenshot"
    note "window screenshot: $LUMORA_E2E_SHOTS/$1.png"
}

# ---------------------------------------------------------------- actions

click_client() {
    local x=$((ORIGIN_X + $1)) y=$((ORIGIN_Y + $2)) sync=--sync
    # --sync waits for the pointer to move, which it never does when it is
    # there already (a second click on the same button).
    [ "$(xdotool getmouselocation 2>/dev/null | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')" = "$x $y" ] && sync=""
    xdotool mousemove $sync "$x" "$y" click 1 || fail "xdotool click failed"
}

press_key() { xdotool key "$1" || fail "xdotool key $1 failed"; }

# app_windows: how many windows of the program are mapped.
app_windows() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }

# popup_open: true once the program shows a window besides its main one, as a
# combo box's list. The list is mapped a moment after F4: a key sent before it
# has its keyboard grab can reach the window under it.
popup_open() { [ "$(app_windows)" -ge 2 ]; }

# popup_closed: true once the program shows no window but its main one, as
# after a combo box's list has closed. A click sent while the list is still
# up (a busy machine may take its time over the Return that closes it) would
# land on the list, not on what lies under it.
popup_closed() { [ "$(app_windows)" -le 1 ]; }

# open_filter_list: clicks into the filter box, drops its list down with F4
# and waits until the list is up.
open_filter_list() {
    click_rect "${FILTER_TEXT[@]}"
    press_key F4
    wait_for 10 popup_open || fail "F4 did not drop the filter's list down ($(app_state))"
}

# wait_popup_closed: waits up to 10 s for popup_closed.
wait_popup_closed() { wait_for 10 popup_closed || fail "the filter's list did not close ($(app_state))"; }

# choose_all_files: "*.*", the last of the filter's list (F4, End, Return),
# which lists every format where the first filter shows bitmaps and GIFs only.
choose_all_files() {
    open_filter_list
    press_key End
    press_key Return
    wait_popup_closed
}

# ---------------------------------------------------------------- checks on the screen

# Client-area rectangles of the window: x y width height.
FILE_LIST=(208 32 161 227)
PICTURE=(384 8 185 249)
FILTER_TEXT=(208 8 161 21)
EXIT_RECT=(488 280 81 33)

# click_rect X Y W H: clicks the centre of a client-area rectangle.
click_rect() { click_client $(($1 + $3 / 2)) $(($2 + $4 / 2)); }

# until_shot SECONDS COMMAND...: takes screenshots until COMMAND succeeds on one.
until_shot() {
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        shoot
        "$@" && return 0
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# picture_centre_is RGB: true when the picture area's centre is RGB in a new screenshot.
picture_centre_is() {
    [ "$(client_pixel $((PICTURE[0] + PICTURE[2] / 2)) $((PICTURE[1] + PICTURE[3] / 2)))" = "$1" ]
}

# expect_shown RGB WHAT: waits until the picture area's centre shows RGB.
expect_shown() {
    until_shot 10 picture_centre_is "$1" ||
        fail "$2: want $1 in the picture area, got $(client_pixel $((PICTURE[0] + PICTURE[2] / 2)) $((PICTURE[1] + PICTURE[3] / 2)))"
    pass "$2: the picture area shows $1"
}

# click_first_file [MODIFIER]: a click on the first row of the file list.
click_first_file() {
    local x=$((ORIGIN_X + FILE_LIST[0] + 40)) y=$((ORIGIN_Y + FILE_LIST[1] + 8))
    if [ -n "${1:-}" ]; then
        xdotool mousemove --sync "$x" "$y" keydown "$1" click 1 keyup "$1" || fail "xdotool $1+click failed"
    else
        click_client $((FILE_LIST[0] + 40)) $((FILE_LIST[1] + 8))
    fi
}

# type_text TEXT: types TEXT into the window that has the focus.
type_text() { xdotool type --delay 20 "$1" || fail "xdotool type failed"; }

# start_app_in FOLDER [COMMAND-PREFIX...]: starts the program in FOLDER, which the
# prefix may be about to remove or enter as another user.
start_app_in() {
    local folder=$1
    shift
    APP_LOG="$WORK/lumora.log"
    (cd "$folder" && exec "$@" "$LUMORA") >"$APP_LOG" 2>&1 &
    APP_PID=$!
    note "started lumora (pid $APP_PID) in $folder"
}

# answer_goodbye AFTER: the GoodBye box that AFTER (an action) brought up gets
# the focus; Return closes it and the program must end with status 0.
answer_goodbye() {
    local box
    box=$(wait_window GoodBye 10) || fail "no GoodBye box after $1 ($(app_state))"
    pass "the GoodBye box came up after $1"
    wait_for 10 is_active "$box" || fail "GoodBye box did not get the focus"
    press_key Return
    wait_app_exit 10
    [ "$APP_STATUS" -eq 0 ] || fail "exit status after the GoodBye box is $APP_STATUS, want 0: $(cat "$APP_LOG")"
    pass "lumora ended with status 0 after Return on the GoodBye box"
}

# close_app: Alt+F4 on the main window; the program must end with status 0.
close_app() {
    press_key alt+F4
    wait_app_exit 10
    [ "$APP_STATUS" -eq 0 ] || fail "exit status after Alt+F4 is $APP_STATUS, want 0"
    pass "lumora ended with status 0 on Alt+F4"
}
