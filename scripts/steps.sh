#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Measures steps through folders of 4000 x 3000 pictures from outside: the Release
# program on its own Xvfb with openbox, keys sent through the X server, the picture
# area read back from the screen. For each format, a person's pace (Down every
# 0.6 s, 20 steps) and a held key (30 presses 33 ms apart), beside their targets.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" bench || exit 1
build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF -DLUMORA_BENCH=ON >/dev/null || exit 1
cmake --build "$build" --target lumora lumora_steps lumora_steps_fixtures || exit 1

LUMORA="$build/app/lumora"
E2E_NAME=steps
# shellcheck source=../tests/e2e/lib.sh
. "$here/tests/e2e/lib.sh"
e2e_init

FILES=40
# LUMORA_STEPS_FORMATS="jpeg png" measures those alone.
read -ra KINDS <<<"${LUMORA_STEPS_FORMATS:-bmp24 gif jpeg png tiff-strips webp}"
echo "Making the pictures (once; kept in $build/steps-fixtures)"
declare -A FOLDER
while read -r kind folder; do FOLDER[$kind]=$folder; done < <(
    "$build/bench/steps/lumora_steps_fixtures" "$build/steps-fixtures" "$FILES" "${KINDS[@]}") ||
    fail "cannot make the pictures"

make_workdir
start_display

# measure KIND PRESSES GAP: one run of the program in KIND's folder; prints the
# measurer's "name value" lines.
measure() {
    local out
    start_app_in "${FOLDER[$1]}" >&2
    local win
    win=$(wait_main_window) || exit 1
    find_client_origin "$win" >&2
    choose_all_files
    out=$("$build/bench/steps/lumora_steps" --window "$win" --count "$FILES" --presses "$2" --gap "$3" \
        --area "$(IFS=,; echo "${PICTURE[*]}")" --click "$((FILE_LIST[0] + 40)),$((FILE_LIST[1] + 8))") ||
        fail "the measurement of $1 failed ($(app_state))"
    close_app >&2
    echo "$out"
}

value() { sed -n "s/^$1 //p" <<<"$2"; }

# verdict VALUE OP LIMIT: "met" or "missed"; a figure that is not a number misses.
verdict() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN { ok = (v == v + 0) && (op == "<" ? v < l : v >= l); print ok ? "met" : "missed" }'; }

rows=()
for kind in "${KINDS[@]}"; do
    note "$kind: a person's pace"
    pace=$(measure "$kind" 20 600) || exit 1
    note "$kind: a held key"
    held=$(measure "$kind" 30 33) || exit 1
    echo "--- $kind, pace"; echo "$pace"; echo "--- $kind, held"; echo "$held"
    case $kind in
    bmp24 | jpeg | tiff-strips) share=0.9 ;;
    *) share=0.5 ;;
    esac
    median=$(value step_median_ms "$pace") worst=$(value step_worst_ms "$pace")
    missing=$(value steps_not_shown_by_next_press "$pace")
    shown=$(value passed_shown "$held") total=$(value passed_total "$held")
    last=$(value last_press_to_picture_ms "$held")
    paceok=$(verdict "$worst" '<' 17)
    [ "$missing" = 0 ] || { worst="$worst ($missing not shown by the next press)"; paceok=missed; }
    rows+=("| $kind | $median | $(verdict "$median" '<' 5) | $worst | $paceok | $shown/$total | $(verdict "$shown" '>=' "$(awk -v t="$total" -v s="$share" 'BEGIN { print t * s }')") | $last | $(verdict "$last" '<' 17) |")
done

echo
echo "| format | pace median ms | < 5 | pace worst ms | < 17 | held shown | ≥ 90 % (BMP, JPEG, TIFF), ≥ 50 % | held last press to picture ms | < 17 |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
