#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
#
# Builds the fuzzers with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them over the seeds.
#
#   run-fuzz.sh [bmp|gif|all] [seconds] [jobs]  the bitmap/GIF decoders (default: all, 600 s, 1 job)
#   run-fuzz.sh load [seconds] [jobs]           the whole loader, every format (default: 900 s, 6 jobs)
#   run-fuzz.sh build [decode|load]             only build (default: both)
#   run-fuzz.sh triage                          what each load artifact shows, and where
#   run-fuzz.sh minimise <file> [decode|load]   shrink a crashing input (-minimize_crash)
#   run-fuzz.sh coverage [bmp|gif|all|load]     line coverage of the loader's sources over a corpus
#
# WORK (default ./fuzz-work) holds the binaries, corpora, logs and artifacts;
# put it outside /tmp if others clean /tmp up. Needs clang, libclang-rt-14-dev,
# libjpeg, libtiff, ISA-L and Qt 6 development files and Qt's image plugins (Debian: apt-get
# install clang libclang-rt-14-dev libjpeg-dev libtiff-dev libisal-dev qt6-base-dev qt6-image-formats-plugins).
# The loader's JPEG XL row needs libjxl too (libjxl-dev).
# The HEIC row needs libde265 (libde265-dev), the AVIF row libavif (libavif-dev).
#
# The decoder run stops a job at its first finding; the load run goes on past
# them (libFuzzer's fork mode) and counts a crash, leak, sanitizer report, an
# input slower than 2 s or one that takes more than 256 MB as a finding. Each
# leaves a file in $WORK/artifacts-<target>/, and the script exits non-zero.
# LUMORA_FUZZ_ONLY (e.g. png,tiff), LUMORA_FUZZ_QT_PIXELS and LUMORA_FUZZ_PIXELS narrow a load run:
# see loadentry.h.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${WORK:-$PWD/fuzz-work}
cxx=${CXX_FUZZ:-clang++}
mkdir -p "$work"
work=$(cd "$work" && pwd)

qt_cflags=$(pkg-config --cflags Qt6Gui)
qt_libs=$(pkg-config --libs Qt6Gui)
imaging_sources="$root/imaging/formats.cpp $root/imaging/workers.cpp $root/imaging/source.cpp $root/imaging/boxscaler.cpp $root/imaging/bitmap.cpp \
    $root/imaging/gif.cpp $root/imaging/jpeg.cpp $root/imaging/webp.cpp $root/imaging/png.cpp $root/imaging/pngstream.cpp \
    $root/imaging/pngdata.cpp $root/imaging/inflate.cpp \
    $root/imaging/ico.cpp $root/imaging/tiff.cpp $root/imaging/tifffile.cpp $root/imaging/tifflayout.cpp \
    $root/imaging/tiffpixels.cpp $root/imaging/tiffrows.cpp $root/imaging/tiffstream.cpp $root/imaging/tiffdirectory.cpp \
    $root/imaging/tiffjpeg.cpp"
imaging_sources="$imaging_sources $root/imaging/jxl.cpp $root/imaging/heif.cpp $root/imaging/avif.cpp"
imaging_sources="$imaging_sources $root/imaging/heiffile.cpp"
# The row decoders sit in the table of formats with the others: the decode run links them all.
decode_sources="$imaging_sources $here/fuzzentry.cpp $here/fuzz_decode.cpp"
loader_sources="$imaging_sources $root/imaging/picture.cpp $root/runtime/picture.cpp $root/runtime/errors.cpp"
# The include folders of the targets the loader is made of, and the root for tests/support.
includes="-I$root -I$root/imaging/include -I$root/imaging/internal -I$root/imaging -I$root/fs/include -I$root/runtime/include -I$root/runtime"
load_sources="$loader_sources $here/loadentry.cpp $here/fuzz_load.cpp"

# ASan's quarantine of freed memory (256 MB by default) would count against the
# load run's 256 MB limit; 16 MB still catches a use soon after a free.
ASAN_OPTIONS="quarantine_size_mb=16:${ASAN_OPTIONS:-}"
export ASAN_OPTIONS

sources_of() {
    if [ "$1" = load ]; then echo "$load_sources"; else echo "$decode_sources"; fi
}

libs_of() {
    echo "$qt_libs -ljpeg -lwebp -lspng -lisal -ltiff -lz" \
        "-ljxl -lavif" \
        "-lde265"
}

# build decode|load
build() {
    # -fPIC: Qt's headers insist on it. Sanitizer reports abort, so that
    # libFuzzer keeps the input that caused them. The fuzzing mode lets the
    # PNG decoder pass over checksums, which a fuzzer cannot keep right; keep
    # a finding's checksums right before it goes to regressions/.
    # shellcheck disable=SC2046,SC2086
    "$cxx" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -g -O1 -std=c++20 -fPIC \
        -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION \
        $includes $qt_cflags $(sources_of "$1") $(libs_of "$1") -o "$work/fuzz_$1.$$"
    # Renamed into place, so that a build does not disturb a run in progress.
    mv -f "$work/fuzz_$1.$$" "$work/fuzz_$1"
}

# Seeds of one format in a directory of their own, for libFuzzer takes directories.
seeds_for() {
    dir="$work/seeds-$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    for f in "$here"/seeds/* "$here"/seeds-load/* "$here"/regressions/*; do
        [ -f "$f" ] || continue
        case "$1:$f" in
        load:* | all:"$here"/seeds/* | all:"$here"/regressions/*.bmp | all:"$here"/regressions/*.gif) ;;
        bmp:"$here"/seeds/*.bmp | bmp:"$here"/regressions/*.bmp | gif:"$here"/seeds/*.gif | gif:"$here"/regressions/*.gif) ;;
        *) continue ;;
        esac
        cp "$f" "$dir/"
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

fuzz_decode() {
    format=$1 seconds=$2 jobs=$3
    build decode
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

# The format of a file as the loader's content sniffing names it.
sniff() {
    case $(head -c 12 "$1" | od -An -tx1 | tr -d ' \n') in
    424d*) echo bmp ;;
    474946383761* | 474946383961*) echo gif ;;
    89504e470d0a1a0a*) echo png ;;
    ffd8ff*) echo jpeg ;;
    52494646????????57454250*) echo webp ;;
    49492a00* | 4d4d002a*) echo tiff ;;
    00000100*) echo ico ;;
    ff0a* | 0000000c4a584c200d0a870a*) echo jxl ;;
    *) echo none ;;
    esac
}

# One line per load artifact: the sanitizer's or libFuzzer's summary and the
# first frame in the loader's own code, so that many files of one fault read as one.
triage() {
    artifacts="$work/artifacts-load"
    [ -d "$artifacts" ] || return 0
    for f in "$artifacts"/*; do
        [ -f "$f" ] || continue
        out=$("$work/fuzz_load" -runs=1 -timeout=2 -rss_limit_mb=256 "$f" 2>&1 || true)
        what=$(echo "$out" | sed -n 's/^SUMMARY: //p' | head -n 1 | cut -c 1-90)
        where=$(echo "$out" | grep -E "^ +#[0-9]+ .* $root/(imaging|runtime|fs)/" | head -n 1 | sed "s|.* in ||; s|$root/||")
        echo "$(basename "$f"): $(sniff "$f") | ${what:-no finding when replayed} | ${where:-outside our code}"
    done >"$work/triage.txt"
    cat "$work/triage.txt"
    echo "by fault:"
    sed 's/^[^:]*: //; s/ [^ ]*:[0-9]*:[0-9]*$//' "$work/triage.txt" | sort | uniq -c | sort -rn
}

fuzz_load() {
    seconds=$1 jobs=$2
    build load
    corpus="$work/corpus-load"
    artifacts="$work/artifacts-load"
    logs="$work/logs-load"
    mkdir -p "$corpus" "$artifacts" "$logs" "$work/tmp"
    seeds=$(seeds_for load)
    cat "$here/decode.dict" "$here/load.dict" >"$work/load.dict"
    cd "$logs"
    rm -f report.*
    # Fork mode: the jobs share one corpus and a finding ends a job, not the run.
    # Its scratch folder goes under WORK (TMPDIR), away from others' clean-ups.
    # Fork mode keeps only the first line of a job's report: the sanitizers
    # write theirs whole to report.<pid> here.
    set +e
    ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$logs/report" UBSAN_OPTIONS="log_path=$logs/report:${UBSAN_OPTIONS:-}" \
    TMPDIR="$work/tmp" "$work/fuzz_load" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -timeout=2 -rss_limit_mb=256 -max_total_time="$seconds" -dict="$work/load.dict" \
        -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$logs/run.log" 2>&1
    status=$?
    set -e
    last=$(grep -E '^#[0-9]+: cov:' "$logs/run.log" | tail -n 1)
    echo "last stats: $last"
    execs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    time=$(echo "$last" | sed -n 's/.* time: \([0-9]*\)s.*/\1/p')
    echo "executions: ${execs:-0} in ${time:-0} s ($(( ${execs:-0} / (${time:-0} + 1) )) a second, over $jobs jobs)"
    echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
    [ "$status" -eq 0 ] || echo "libFuzzer exited with status $status; see $logs/run.log"
    echo "sanitizer reports: $(find "$logs" -name 'report.*' | wc -l) in $logs"
    found=$(find "$artifacts" -type f | wc -l)
    echo "artifacts: $found"
    triage
    [ "$found" -eq 0 ] && [ "$status" -eq 0 ]
}

case ${1:-all} in
build)
    case ${2:-both} in
    decode | load) build "$2"; echo "$work/fuzz_$2" ;;
    *) build decode; build load; echo "$work/fuzz_decode $work/fuzz_load" ;;
    esac
    ;;
triage)
    [ -x "$work/fuzz_load" ] || build load
    triage
    ;;
minimise)
    target=${3:-decode}
    build "$target"
    cd "$work"
    "$work/fuzz_$target" -minimize_crash=1 -runs=20000 -timeout=5 -rss_limit_mb=256 -exact_artifact_path="$2.min" "$2"
    echo "minimised: $2.min"
    ;;
coverage)
    format=${2:-all}
    target=decode
    report="$root/imaging/bitmap.cpp $root/imaging/gif.cpp"
    if [ "$format" = load ]; then
        target=load
        report="$loader_sources"
    fi
    # shellcheck disable=SC2046,SC2086
    "$cxx" -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping -g -O1 -std=c++20 -fPIC \
        $includes $qt_cflags $(sources_of $target) $(libs_of $target) -o "$work/fuzz_${target}_cov"
    seeds=$(seeds_for "$format")
    [ "$format" = load ] || only_format "$format"
    mkdir -p "$work/corpus-$format"
    LLVM_PROFILE_FILE="$work/cov-$format.profraw" "$work/fuzz_${target}_cov" -runs=0 -rss_limit_mb=4096 \
        "$work/corpus-$format" "$seeds" >"$work/cov-$format.log" 2>&1
    llvm-profdata merge -sparse "$work/cov-$format.profraw" -o "$work/cov-$format.profdata"
    # shellcheck disable=SC2086
    llvm-cov report "$work/fuzz_${target}_cov" -instr-profile="$work/cov-$format.profdata" $report
    ;;
bmp | gif | all)
    fuzz_decode "$1" "${2:-600}" "${3:-1}"
    ;;
load)
    fuzz_load "${2:-900}" "${3:-6}"
    ;;
*)
    sed -n '5,14p' "$0"
    exit 2
    ;;
esac
