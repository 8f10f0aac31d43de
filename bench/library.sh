#!/usr/bin/env bash
# Times the library format (a media server's folders: per movie a stub, an
# NFO and the poster) against JSON with --pictures, on the catalog of 20,000
# movies with 50 KB pictures (975 MiB), and prints the figures beside the
# target: the library at most twice the time of --pictures, as a folder and
# as a zip.
#
#   bench/library.sh [work-dir]        (default work dir: /tmp/krx2csv-bench)
#
# Builds a Release krxexport and the catalog generator in build-bench/ (or
# BENCH_BUILD_DIR), writes the catalog into the work dir unless it is there,
# then runs each export BENCH_RUNS times (default 5) after one untimed warm-up,
# the outputs removed and `sync` run before every run, outside the timing.
# Exits non-zero only on real errors; a missed target is reported.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/tmp/krx2csv-bench}
runs=${BENCH_RUNS:-5}
build=${BENCH_BUILD_DIR:-$repo/build-bench}

die() {
  echo "bench: $*" >&2
  exit 1
}
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

echo "== building Release in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || die "cmake configure failed"
cmake --build "$build" -j"$(nproc)" --target krxexport make_bench_catalogs >/dev/null ||
  die "build failed"
krxexport=$build/krxexport
mkdir -p "$work"
work=$(cd "$work" && pwd)
catalog=$work/pictures-20k.krx
if [[ ! -s $catalog ]]; then
  echo "== generating pictures-20k.krx"
  "$build/bench/make_bench_catalogs" pictures 20000 "$catalog.part" || die "cannot generate"
  mv "$catalog.part" "$catalog"
fi

now_ns() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs one export; sets run_seconds.
timed_export() {
  rm -rf "$work"/library-out*
  sync
  local start end
  start=$(now_ns)
  "$krxexport" -q "$@" "$catalog" >/dev/null 2>"$work/stderr.txt" ||
    die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
  end=$(now_ns)
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
}

# Sets median_seconds for one kind of export.
bench() {  # label krxexport-arguments...
  local label=$1 times=() i
  shift
  timed_export "$@"  # warm-up, untimed
  for ((i = 1; i <= runs; i++)); do
    timed_export "$@"
    times+=("$run_seconds")
  done
  median_seconds=$(median "${times[@]}")
  echo "   $label: ${times[*]} s (median $median_seconds s)"
}

echo "== timing on $(basename "$catalog") ($(stat -c %s "$catalog") bytes, $runs runs each)"
bench "json --pictures" -f json -o "$work/library-out.json" --pictures "$work/library-out-pictures"
pictures=$median_seconds
for kind in folder zip; do
  output=$work/library-out
  [[ $kind == zip ]] && output=$work/library-out.zip
  bench "library ($kind)" -f library -o "$output"
  ratio=$(awk -v a="$median_seconds" -v b="$pictures" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0 ? "met" : "MISSED") }')
  printf '%-18s %8s s  %5sx json --pictures  (<= 2.0x: %s)\n' "library ($kind)" \
    "$median_seconds" "$ratio" "$verdict"
done
rm -rf "$work"/library-out*
