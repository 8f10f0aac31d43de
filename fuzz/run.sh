#!/usr/bin/env bash
# Builds every export fuzzer (krx2csv's rows, JSON and JSON Lines, CSV, every
# format of the registry chosen by the input, and SQLite and xlsx where the
# build has them), writes fresh seeds into a scratch
# folder and fuzzes for the given number of seconds (default 60), shared among
# the targets one after the other (each at least 5 s), each in one process or,
# with jobs > 1, in that many forked workers that go on after a finding.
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
targets=(load_and_export_fuzzer json_export_fuzzer csv_export_fuzzer every_format_fuzzer)
# The sqlite and xlsx formats exist only where their libraries were found.
for optional in sqlite_export_fuzzer xlsx_export_fuzzer; do
  if cmake --build "$build" --target help | grep -w "$optional" >/dev/null; then
    targets+=("$optional")
  fi
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" make_seeds

seeds="$build/seeds"
corpus="$build/corpus"
findings="$build/findings"
rm -rf "$seeds"
mkdir -p "$corpus" "$findings"
"$build/fuzz/make_seeds" "$seeds"

# The fuzzers' scratch files (databases, workbooks, pictures), in memory where
# the system has a tmpfs, removed at the end with whatever a crash left there.
scratch=$(mktemp -d -p /dev/shm krx-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export KRX_FUZZ_SCRATCH="$scratch"

# Inputs as long as the longest seed (its texts pass every size at which the
# export changes its way), and at least 64 KiB.
max_len=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -n 1)
max_len=$((max_len > 65536 ? max_len : 65536))

# Fuzzes one target for the given seconds with its own corpus.
run_fuzzer() {  # target seconds
  local target=$1 time=$2
  mkdir -p "$corpus/$target"
  local args=(-max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -max_total_time="$time"
    -artifact_prefix="$findings/$target-" -print_final_stats=1)
  if ((jobs > 1)); then
    args+=(-fork="$jobs" -ignore_crashes=1)
  fi
  "$build/fuzz/$target" "${args[@]}" "$corpus/$target" "$seeds"
}
# The seconds shared out, the remainder to the first targets.
count=${#targets[@]}
for i in "${!targets[@]}"; do
  share=$((seconds / count + (i < seconds % count ? 1 : 0)))
  run_fuzzer "${targets[$i]}" $((share > 5 ? share : 5))
done
