#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
#
# Builds the bitmap/GIF decoder fuzzer with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it over the seeds.
#
#   run-fuzz.sh [bmp|gif|all] [seconds] [jobs]   fuzz one format (default: all, 600 s, 1 job)
#   run-fuzz.sh build                            only build
#   run-fuzz.sh minimise <file>                  shrink a crashing input (-minimize_crash)
#   run-fuzz.sh coverage [bmp|gif|all]           line coverage of forms/decode.cpp over a corpus
#
# WORK (default ./fuzz-work) holds the binaries, corpora, logs and artifacts;
# put it outside /tmp if others clean /tmp up. Needs clang, libclang-rt-14-dev
# and Qt 6 development files (Debian: apt-get install clang libclang-rt-14-dev qt6-base-dev).
# A crash, leak, sanitizer report or an input slower than 5 s leaves a file in
# $WORK/artifacts-<format>/ and makes the script exit non-zero.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${WORK:-$PWD/fuzz-work}
cxx=${CXX_FUZZ:-clang++}
mkdir -p "$work"

qt_cflags=$(pkg-config --cflags Qt6Gui)
qt_libs=$(pkg-config --libs Qt6Gui)
sources="$root/forms/decode.cpp $here/fuzzentry.cpp $here/fuzz_decode.cpp"

build() {
    # -fPIC: Qt's headers insist on it. Sanitizer reports abort, so that
    # libFuzzer keeps the input that caused them.
    # shellcheck disable=SC2086
    "$cxx" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -g -O1 -std=c++20 -fPIC \
        -I"$root" $qt_cflags $sources $qt_libs -o "$work/fuzz_decode.$$"
    # Renamed into place, so that a build does not disturb a run in progress.
    mv -f "$work/fuzz_decode.$$" "$work/fuzz_decode"
}

# Seeds of one format in a directory of their own, for libFuzzer takes directories.
seeds_for() {
    dir="$work/seeds-$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    for f in "$here"/seeds/* "$here"/regressions/*; do
        [ -f "$f" ] || continue
        case "$1:$f" in
        all:* | bmp:*.bmp | gif:*.gif) cp "$f" "$dir/" ;;
        esac
    done
    echo "$dir"
}

# Inputs of the other format are passed over, so that a run's time is spent on its own.
only_format() {
    if [ "$1" = all ]; then
        unset LUMORA_FUZZ_ONLY
    else
        export LUMORA_FUZZ_ONLY="$1"
    fi
}

fuzz() {
    format=$1 seconds=$2 jobs=$3
    build
    corpus="$work/corpus-$format"
    artifacts="$work/artifacts-$format"
    logs="$work/logs-$format"
    mkdir -p "$corpus" "$artifacts" "$logs"
    seeds=$(seeds_for "$format")
    only_format "$format"
    cd "$logs"
    rm -f fuzz-*.log
    # -jobs runs that many fuzzing processes, each for -max_total_time, sharing
    # the corpus; their output goes to fuzz-<n>.log here.
    set +e
    "$work/fuzz_decode" -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds" \
        -jobs="$jobs" -workers="$jobs" -dict="$here/decode.dict" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$logs/run.log" 2>&1
    set -e
    total=0
    for log in "$logs"/fuzz-*.log; do
        [ -s "$log" ] || continue
        echo "$(basename "$log"): $(grep -E '^#[0-9]+' "$log" | tail -n 1)"
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        total=$((total + ${n:-0}))
    done
    echo "executions: $total"
    echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
    found=$(find "$artifacts" -type f | wc -l)
    echo "artifacts: $found"
    find "$artifacts" -type f
    [ "$found" -eq 0 ]
}

case ${1:-all} in
build)
    build
    echo "$work/fuzz_decode"
    ;;
minimise)
    build
    cd "$work"
    "$work/fuzz_decode" -minimize_crash=1 -runs=20000 -timeout=5 -exact_artifact_path="$2.min" "$2"
    echo "minimised: $2.min"
    ;;
coverage)
    format=${2:-all}
    # shellcheck disable=SC2086
    "$cxx" -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping -g -O1 -std=c++20 -fPIC \
        -I"$root" $qt_cflags $sources $qt_libs -o "$work/fuzz_decode_cov"
    seeds=$(seeds_for "$format")
    only_format "$format"
    mkdir -p "$work/corpus-$format"
    LLVM_PROFILE_FILE="$work/cov-$format.profraw" "$work/fuzz_decode_cov" -runs=0 \
        "$work/corpus-$format" "$seeds" >"$work/cov-$format.log" 2>&1
    llvm-profdata merge -sparse "$work/cov-$format.profraw" -o "$work/cov-$format.profdata"
    llvm-cov report "$work/fuzz_decode_cov" -instr-profile="$work/cov-$format.profdata" "$root/forms/decode.cpp"
    ;;
bmp | gif | all)
    fuzz "$1" "${2:-600}" "${3:-1}"
    ;;
*)
    sed -n '5,12p' "$0"
    exit 2
    ;;
esac
