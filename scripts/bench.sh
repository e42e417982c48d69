#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# Builds the benchmark and runs it: every case beside its floor and stock-Qt baselines.
# With --steps (or LUMORA_BENCH_STEPS=1) it ends with scripts/steps.sh, the steps
# measured from outside on an X server of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
steps=${LUMORA_BENCH_STEPS:-}
args=()
for a in "$@"; do
  if [ "$a" = --steps ]; then steps=1; else args+=("$a"); fi
done
"$here/scripts/deps.sh" bench
cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF -DLUMORA_BENCH=ON >/dev/null
cmake --build "$here/build-bench" --target lumora_bench
"$here/build-bench/bench/lumora_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_color=false "${args[@]}"
[ -z "$steps" ] || exec "$here/scripts/steps.sh"
