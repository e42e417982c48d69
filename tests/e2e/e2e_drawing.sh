# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# shellcheck shell=bash
#
# End-to-end test of drawing off the window's thread, on a private X server
# with openbox: while a big picture is being drawn, asked for or ahead, the
# window still answers, and closing it with Alt+F4 or ending through EXIT stops
# the draw and ends the program with status 0; twenty quick presses of Down end
# on the last picture.
# Usage: e2e_drawing.sh /path/to/lumora
set -uo pipefail

LUMORA=${1:?usage: e2e_drawing.sh /path/to/lumora}
LUMORA=$(realpath -m "$LUMORA")
E2E_NAME=e2e_drawing
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RED="255,0,0"

# The worker drawing a picture, by the name it gives itself while it draws.
draw_thread() {
    local task
    for task in /proc/"$APP_PID"/task/*; do
        [ "$(cat "$task/comm" 2>/dev/null)" = lumora-draw ] && { echo "$task"; return 0; }
    done
    return 1
}

# True while a worker drawing ahead runs or reads the file.
drawing_ahead() {
    local task
    for task in /proc/"$APP_PID"/task/*; do
        [ "$(cat "$task/comm" 2>/dev/null)" = lumora-ahead ] || continue
        case "$(sed 's/^.*) \(.\).*/\1/' "$task/stat" 2>/dev/null)" in
        R | D) return 0 ;;
        esac
    done
    return 1
}

# True while a thread of the draw runs or reads the file: the drawing worker
# or a decoder's helper (lumora-inflate, lumora-tiff), not while all wait.
drawing() {
    local task state
    draw_thread >/dev/null || return 1
    for task in /proc/"$APP_PID"/task/*; do
        case "$(cat "$task/comm" 2>/dev/null)" in
        lumora-*) ;;
        *) continue ;;
        esac
        state=$(sed 's/^.*) \(.\).*/\1/' "$task/stat" 2>/dev/null)
        if [ "$state" = R ] || [ "$state" = D ]; then return 0; fi
    done
    return 1
}

# The threads of the program by name and state, for a failure's message.
thread_states() {
    local task out=""
    for task in /proc/"$APP_PID"/task/*; do
        out+="$(cat "$task/comm" 2>/dev/null):$(sed 's/^.*) \(.\).*/\1/' "$task/stat" 2>/dev/null) "
    done
    echo "${out% }"
}

# start_big: the program in the folder of the big picture, its draw begun by a
# click. The picture takes seconds to draw on any machine, so the draw is still
# running when the test looks for it and acts.
start_big() {
    start_app_in "$WORK/big"
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    draw_thread >/dev/null && fail "a draw runs before any picture was chosen (threads: $(thread_states))"
    choose_all_files
    click_first_file
    wait_for 10 drawing || fail "no draw running after a click on the big picture (threads: $(thread_states); $(app_state))"
    pass "the big picture is being drawn"
}

run_close_while_drawing() {
    note "run 1: Alt+F4 while a big picture is drawn"
    start_big
    press_key alt+F4
    wait_app_exit 10
    [ "$APP_STATUS" -eq 0 ] || fail "exit status after Alt+F4 in the middle of a draw is $APP_STATUS, want 0: $(cat "$APP_LOG")"
    pass "lumora ended with status 0, nothing left running"
}

run_exit_while_drawing() {
    note "run 2: EXIT while a big picture is drawn"
    start_big
    click_rect "${EXIT_RECT[@]}"
    answer_goodbye "clicking EXIT during a draw"
}

# The window answers while the big picture is drawn: Down chooses the next
# file, whose picture replaces the big one's draw.
run_down_while_drawing() {
    note "run 3: Down while a big picture is drawn"
    start_big
    press_key Down
    expect_shown "$RED" "the next file, chosen during the big picture's draw"
    close_app
}

# start_ahead: the program in a folder of a small picture and the big one
# after it, the small one shown: the big one is then drawn ahead, for seconds.
start_ahead() {
    start_app_in "$WORK/ahead"
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    choose_all_files
    click_first_file
    expect_shown "$RED" "the small picture before the big one"
    wait_for 10 drawing_ahead || fail "the big picture is not being drawn ahead (threads: $(thread_states))"
    pass "the big picture is being drawn ahead"
}

run_close_while_drawing_ahead() {
    note "run 5: Alt+F4 while the next picture is drawn ahead"
    start_ahead
    close_app
}

run_exit_while_drawing_ahead() {
    note "run 6: EXIT while the next picture is drawn ahead"
    start_ahead
    click_rect "${EXIT_RECT[@]}"
    answer_goodbye "clicking EXIT while a picture is drawn ahead"
}

run_held_key() {
    note "run 4: twenty presses of Down, 30 ms apart"
    start_app_in "$WORK/many"
    local win keys=()
    win=$(wait_main_window) || exit 1
    find_client_origin "$win"
    choose_all_files
    click_first_file
    for ((i = 1; i < 20; i++)); do keys+=(Down); done
    xdotool key --delay 30 "${keys[@]}" || fail "xdotool key failed"
    expect_shown "$LAST" "the last of twenty pictures after a burst of Down"
    close_app
}

main() {
    e2e_init
    make_workdir
    mkdir -p "$WORK/big" "$WORK/many"
    # 96 megapixels at 16 bits a channel: a few MB that take seconds to draw.
    python3 "$HERE/makepng.py" "$WORK/big/1big.png" 12000 8000 slow || fail "cannot make the big picture"
    python3 "$HERE/makepng.py" "$WORK/big/2red.png" 400 300 255,0,0 || fail "cannot make the red picture"
    mkdir -p "$WORK/ahead"
    ln "$WORK/big/2red.png" "$WORK/ahead/0red.png" && ln "$WORK/big/1big.png" "$WORK/ahead/1big.png" ||
        fail "cannot link the pictures drawn ahead"
    local i colour
    for ((i = 0; i < 20; i++)); do
        colour="$((i * 12)),$((255 - i * 12)),128"
        python3 "$HERE/makepng.py" "$WORK/many/$(printf '%02d' "$i").png" 4000 3000 "$colour" ||
            fail "cannot make picture $i"
    done
    LAST=$colour
    start_display
    run_close_while_drawing
    run_exit_while_drawing
    run_down_while_drawing
    run_held_key
    run_close_while_drawing_ahead
    run_exit_while_drawing_ahead
    note "all checks passed in $(elapsed) s"
}

main
