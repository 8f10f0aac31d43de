#!/usr/bin/env bash
# Builds the load-and-export fuzzer and the JSON export fuzzer, writes fresh
# seeds into a scratch folder and fuzzes for the given number of seconds
# (default 60), split between the two (one after the other), each in one
# process or, with jobs > 1, in that many forked workers that go on after a finding.
#
#   fuzz/run.sh [seconds [jobs]]
# Findings (<target>-crash-*, -leak-*, -timeout-*, -oom-*) are written to build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
build=${KRX_FUZZ_BUILD:-build-fuzz}

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRX_BUILD_TESTS=OFF \
  -DKRX_FUZZ=ON -DKRX_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j"$(nproc)" --target load_and_export_fuzzer json_export_fuzzer make_seeds

seeds="$build/seeds"
corpus="$build/corpus"
findings="$build/findings"
rm -rf "$seeds"
mkdir -p "$corpus" "$findings"
"$build/fuzz/make_seeds" "$seeds"

first=$(((seconds + 1) / 2))
second=$((seconds - first > 0 ? seconds - first : 1))
# Fuzzes one target for the given seconds with its own corpus.
run_fuzzer() {  # target seconds
  local target=$1 time=$2
  mkdir -p "$corpus/$target"
  local args=(-max_len=65536 -timeout=20 -rss_limit_mb=2048 -max_total_time="$time"
    -artifact_prefix="$findings/$target-" -print_final_stats=1)
  if ((jobs > 1)); then
    args+=(-fork="$jobs" -ignore_crashes=1)
  fi
  "$build/fuzz/$target" "${args[@]}" "$corpus/$target" "$seeds"
}
run_fuzzer load_and_export_fuzzer "$first"
run_fuzzer json_export_fuzzer "$second"
