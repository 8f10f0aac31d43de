#!/usr/bin/env bash
# Times `krxexport -o out.xlsx` against LibreOffice converting krxexport's own
# CSV of the same catalog into xlsx, side by side, and measures the peak memory
# of the export of a million movies.
#
#   bench/xlsx.sh [work-dir]        (default work dir: /tmp/krx-xlsx-bench)
#
# Builds a Release krxexport and the catalog generator in build-bench/, writes
# text-50k.krx and text-1m.krx (text-heavy, 4.1) into the work dir (kept and
# reused while the generator is unchanged), writes the CSV of text-50k.krx once,
# then runs `krxexport -q -o out.xlsx text-50k.krx` and `soffice --headless
# --convert-to xlsx out.csv` (a private profile, made by one untimed run first)
# alternately, BENCH_RUNS times each (default 3). Then one export of
# text-1m.krx under /usr/bin/time for its peak memory.
#
# Needs /usr/bin/time (Debian time), soffice (libreoffice-calc-nogui) and
# libxlsxwriter-dev. Exits non-zero only on real errors; a missed target is
# reported, not treated as a failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/tmp/krx-xlsx-bench}
runs=${BENCH_RUNS:-3}
build=${BENCH_BUILD_DIR:-$repo/build-bench}

die() {
  echo "bench: $*" >&2
  exit 1
}

[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
command -v soffice >/dev/null || die "soffice is missing (Debian package libreoffice-calc-nogui)"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

echo "== building Release in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRX_BUILD_TESTS=OFF >/dev/null ||
  die "cmake configure failed"
cmake --build "$build" -j"$(nproc)" --target krxexport make_bench_catalogs >/dev/null ||
  die "build failed"
krxexport=$build/krxexport
generator=$build/bench/make_bench_catalogs
"$krxexport" --help | grep -q xlsx || die "this krxexport has no xlsx format"

mkdir -p "$work"
work=$(cd "$work" && pwd)
stamp=$(cat "$repo/bench/make_bench_catalogs.cc" "$repo/tests/support/catalog_builder.h" \
  "$repo/tests/support/catalog_builder.cc" | sha256sum | cut -d' ' -f1)
make_catalog() {  # count file
  local file=$work/$2
  if [[ -s $file && -f $file.stamp && $(cat "$file.stamp") == "$stamp" ]]; then return; fi
  echo "== generating $2 ($1 movies)"
  rm -f "$file" "$file.stamp"
  "$generator" text "$1" "$file.part" || die "cannot generate $2"
  mv "$file.part" "$file"
  echo "$stamp" >"$file.stamp"
}
make_catalog 50000 text-50k.krx
make_catalog 1000000 text-1m.krx

# Runs a command once under /usr/bin/time; sets run_seconds and run_peak_kib.
timed() {
  local start end
  sync
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" ||
    die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
  end=$(date +%s%N)
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  run_peak_kib=$(tail -n 1 "$work/time.txt")
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

export_xlsx() { timed "$krxexport" -q --overwrite -o "$work/out.xlsx" "$1"; }
profile=$work/soffice-profile
convert_csv() {
  rm -rf "$work/soffice-out"
  timed soffice "-env:UserInstallation=file://$profile" --headless --convert-to xlsx \
    --outdir "$work/soffice-out" "$work/out.csv"
  [[ -s $work/soffice-out/out.xlsx ]] || die "soffice wrote no workbook"
}

echo "== text-50k.krx: krxexport -o out.xlsx against soffice --convert-to xlsx of its CSV"
"$krxexport" -q --overwrite -o "$work/out.csv" "$work/text-50k.krx"
convert_csv  # makes the profile; untimed
export_xlsx "$work/text-50k.krx"
export_times=()
soffice_times=()
export_peak=0
for ((i = 1; i <= runs; i++)); do
  export_xlsx "$work/text-50k.krx"
  export_times+=("$run_seconds")
  ((run_peak_kib > export_peak)) && export_peak=$run_peak_kib
  convert_csv
  soffice_times+=("$run_seconds")
done
echo "   krxexport: ${export_times[*]} s"
echo "   soffice:   ${soffice_times[*]} s"
export_median=$(median "${export_times[@]}")
soffice_median=$(median "${soffice_times[@]}")

echo "== text-1m.krx: krxexport -o out.xlsx, peak memory"
export_xlsx "$work/text-1m.krx"
million_seconds=$run_seconds
million_peak=$run_peak_kib
million_size=$(stat -c %s "$work/out.xlsx")
rm -f "$work/out.xlsx" "$work/out.csv"
rm -rf "$work/soffice-out"

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }
ratio=$(awk -v a="$export_median" -v b="$soffice_median" 'BEGIN { printf "%.3f", a / b }')
echo
echo "== results (medians of $runs runs; $(nproc) CPUs; $(date -u +%Y-%m-%d))"
echo "text-50k: krxexport $export_median s, soffice $soffice_median s, ratio $ratio" \
  "(target <= 0.2) $(verdict "$ratio" 0.2); export peak $((export_peak / 1024)) MiB"
peak_mib=$(awk -v p="$million_peak" 'BEGIN { printf "%.1f", p / 1024 }')
echo "text-1m:  krxexport $million_seconds s, workbook $((million_size / 1048576)) MiB," \
  "peak $peak_mib MiB (target <= 64) $(verdict "$peak_mib" 64)"
