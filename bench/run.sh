#!/usr/bin/env bash
# Times krx2csv against cp on generated catalogs and prints the figures beside
# their targets.
#
#   bench/run.sh [work-dir]        (default work dir: /tmp/krx2csv-bench)
#
# Builds a Release krx2csv and the catalog generator in build-bench/, writes the
# catalogs into the work dir (about 4.5 GB; kept and reused while the generator
# is unchanged), then, for each catalog, runs `krx2csv catalog out.csv` and
# `cp --reflink=never catalog copy` alternately, BENCH_RUNS times each (default
# 5) after one untimed warm-up run of each, and once `cat catalog >/dev/null`
# (reading alone, the floor of any conversion). Nothing is dropped from the
# page cache; outputs are removed and `sync` is run before every timed run,
# outside the timing. Then the peak memory of one run on each of the
# catalogs made to drive memory: a million empty 3.1 movies, 100,000 and
# 1,000,000 definitions with ten movies, one 300 MiB text (of letters that
# take two bytes in UTF-8, converted under a 2 GiB address-space limit).
# Then krxexport: JSON and CSV of the text catalogs, JSON with --pictures and
# the pictures' archive, SQLite against the sqlite3 shell, and the memory
# catalogs in every format.
#
# Environment: BENCH_RUNS (runs per command), BENCH_BUILD_DIR (build directory),
# BENCH_KEEP_CSV=1 (keep each catalog's CSV as <catalog>.csv in the work dir).
#
# Exits non-zero only on real errors (build, generation, a failed command); a
# missed target is reported, not treated as a failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/tmp/krx2csv-bench}
runs=${BENCH_RUNS:-5}
build=${BENCH_BUILD_DIR:-$repo/build-bench}

die() {
  echo "bench: $*" >&2
  exit 1
}

[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

echo "== building Release in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRX_BUILD_TESTS=OFF >/dev/null ||
  die "cmake configure failed"
cmake --build "$build" -j"$(nproc)" --target krx2csv make_bench_catalogs >/dev/null ||
  die "build failed"
krx2csv=$build/krx2csv
generator=$build/bench/make_bench_catalogs

mkdir -p "$work"
work=$(cd "$work" && pwd)

# The catalogs depend on the generator's and the builder's sources only.
stamp=$(cat "$repo/bench/make_bench_catalogs.cc" "$repo/tests/support/catalog_builder.h" \
  "$repo/tests/support/catalog_builder.cc" | sha256sum | cut -d' ' -f1)

make_catalog() {  # kind count file
  local kind=$1 count=$2 file=$work/$3
  if [[ -s $file && -f $file.stamp && $(cat "$file.stamp") == "$stamp" ]]; then return; fi
  echo "== generating $3 ($kind, $count movies)"
  rm -f "$file" "$file.stamp"
  "$generator" "$kind" "$count" "$file.part" || die "cannot generate $3"
  mv "$file.part" "$file"
  echo "$stamp" >"$file.stamp"
}
make_catalog text 1000000 text-1m.krx
make_catalog text 2000000 text-2m.krx
make_catalog pictures 20000 pictures-20k.krx
make_catalog empty31 1000000 empty31-1m.krx
make_catalog definitions 100000 definitions-100k.krx
make_catalog definitions 1000000 definitions-1m.krx
make_catalog bigtext 300 bigtext-300m.krx

now_ns() { date +%s%N; }

# Runs a command once under /usr/bin/time; sets run_seconds and run_peak_kib.
timed() {
  local start end
  rm -f "$work/copy.krx" "$work/out.csv"
  sync
  start=$(now_ns)
  (
    ulimit -v "${BENCH_ADDRESS_LIMIT_KIB:-unlimited}"
    exec /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"
  ) || die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
  end=$(now_ns)
  # krx2csv writes to standard error only to report unreadable movie records.
  [[ ! -s $work/stderr.txt ]] || die "unexpected output from $*: $(head -c 500 "$work/stderr.txt")"
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  run_peak_kib=$(tail -n 1 "$work/time.txt")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times one catalog; sets krx_median, cp_median and krx_peak_kib (the largest of the runs).
bench_catalog() {  # file
  local file=$work/$1 krx_times=() cp_times=() i
  krx_peak_kib=0
  echo "== timing $1 ($(stat -c %s "$file") bytes, $runs runs each)"
  timed "$krx2csv" "$file" "$work/out.csv"  # warm-up, untimed
  timed cp --reflink=never "$file" "$work/copy.krx"
  for ((i = 1; i <= runs; i++)); do
    timed "$krx2csv" "$file" "$work/out.csv"
    krx_times+=("$run_seconds")
    ((run_peak_kib > krx_peak_kib)) && krx_peak_kib=$run_peak_kib
    if [[ $i == "$runs" && ${BENCH_KEEP_CSV:-0} == 1 ]]; then cp "$work/out.csv" "$file.csv"; fi
    timed cp --reflink=never "$file" "$work/copy.krx"
    cp_times+=("$run_seconds")
  done
  timed sh -c 'cat "$1" >/dev/null' sh "$file"
  read_s=$run_seconds
  rm -f "$work/copy.krx" "$work/out.csv"
  krx_median=$(median "${krx_times[@]}")
  cp_median=$(median "${cp_times[@]}")
  echo "   krx2csv: ${krx_times[*]} s"
  echo "   cp:      ${cp_times[*]} s"
  echo "   cat >/dev/null: $read_s s"
}

declare -A krx_s cp_s peak size read
for catalog in text-1m.krx text-2m.krx pictures-20k.krx; do
  bench_catalog "$catalog"
  krx_s[$catalog]=$krx_median
  cp_s[$catalog]=$cp_median
  peak[$catalog]=$krx_peak_kib
  read[$catalog]=$read_s
  size[$catalog]=$(stat -c %s "$work/$catalog")
done

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }

echo
echo "== results (medians of $runs runs; $(nproc) CPUs; $(date -u +%Y-%m-%d))"
printf '%-18s %9s %9s %9s %8s %10s  %s\n' catalog krx2csv/s cp/s read/s ratio target verdict
for catalog in text-1m.krx text-2m.krx pictures-20k.krx; do
  target=1.5
  [[ $catalog == pictures-* ]] && target=0.5
  ratio=$(awk -v a="${krx_s[$catalog]}" -v b="${cp_s[$catalog]}" 'BEGIN { printf "%.2f", a / b }')
  printf '%-18s %9s %9s %9s %7sx %9sx  %s\n' "$catalog" "${krx_s[$catalog]}" "${cp_s[$catalog]}" \
    "${read[$catalog]}" "$ratio" "<= $target" "$(verdict "$ratio" "$target")"
done

# Peak memory: the timed catalogs, then one run on each memory catalog.
for catalog in empty31-1m.krx definitions-100k.krx definitions-1m.krx bigtext-300m.krx; do
  BENCH_ADDRESS_LIMIT_KIB=2097152 timed "$krx2csv" "$work/$catalog" "$work/out.csv"
  peak[$catalog]=$run_peak_kib
  size[$catalog]=$(stat -c %s "$work/$catalog")
done
rm -f "$work/out.csv"

echo
printf '%-22s %10s %10s %24s  %s\n' catalog size/MiB peak/MiB "limit/MiB" verdict
for catalog in text-1m.krx text-2m.krx pictures-20k.krx empty31-1m.krx definitions-100k.krx \
  definitions-1m.krx bigtext-300m.krx; do
  case $catalog in
  definitions-*) rule="2x file + 32" ;;
  bigtext-*) rule="2x value + 64" ;;
  *) rule="48" ;;
  esac
  read -r size_mib peak_mib limit_mib < <(awk -v s="${size[$catalog]}" -v p="${peak[$catalog]}" \
    -v r="$rule" 'BEGIN {
      limit = 48
      if (r ~ /^2x file/) limit = 2 * s / 1048576 + 32
      if (r ~ /^2x value/) limit = 2 * 300 + 64
      printf "%.1f %.1f %.1f\n", s / 1048576, p / 1024, limit }')
  printf '%-22s %10s %10s %24s  %s\n' "$catalog" "$size_mib" "$peak_mib" \
    "<= $limit_mib ($rule)" "$(verdict "$peak_mib" "$limit_mib")"
done

echo
doubling=$(awk -v a="${krx_s[text-2m.krx]}" -v b="${krx_s[text-1m.krx]}" \
  'BEGIN { printf "%.2f", a / b }')
echo "doubling: krx2csv time 2M / 1M movies = $doubling (target <= 2.20)" \
  "$(verdict "$doubling" 2.2)"

# ---- krxexport -------------------------------------------------------------
# JSON of the text-heavy catalog, and JSON with --pictures and the pictures'
# archive of the picture-heavy one, each against cp of the same catalog, with
# the peak memory of the export.
echo
echo "== krxexport"
cmake --build "$build" -j"$(nproc)" --target krxexport >/dev/null || die "krxexport build failed"
krxexport=$build/krxexport

# Runs one export under /usr/bin/time (under BENCH_ADDRESS_LIMIT_KIB when set);
# sets run_seconds and run_peak_kib.
# With BENCH_REFUSAL set, a run that fails with that text sets run_refused
# instead of ending the bench.
timed_export() {
  local start end
  rm -rf "$work"/export.* "$work/pictures"
  sync
  run_refused=
  start=$(now_ns)
  if ! (
    ulimit -v "${BENCH_ADDRESS_LIMIT_KIB:-unlimited}"
    exec /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"
  ); then
    if [[ -n ${BENCH_REFUSAL:-} ]] && grep -q "$BENCH_REFUSAL" "$work/stderr.txt"; then
      run_refused=$(grep -m 1 "$BENCH_REFUSAL" "$work/stderr.txt")
    else
      die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
    fi
  fi
  end=$(now_ns)
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  run_peak_kib=$(tail -n 1 "$work/time.txt")
}

export_bench() {  # catalog target label format krxexport-arguments...
  local catalog=$1 target=$2 label=$3 out=$work/export.$4 file=$work/$1 times=() cps=() i peak_kib=0
  shift 4
  timed_export "$krxexport" -q "$@" -o "$out" "$file"  # warm-up, untimed
  for ((i = 1; i <= runs; i++)); do
    timed_export "$krxexport" -q "$@" -o "$out" "$file"
    times+=("$run_seconds")
    ((run_peak_kib > peak_kib)) && peak_kib=$run_peak_kib
    timed cp --reflink=never "$file" "$work/copy.krx"
    cps+=("$run_seconds")
  done
  local out_mib
  out_mib=$(awk -v s="$(stat -c %s "$out")" 'BEGIN { printf "%.1f", s / 1048576 }')
  rm -rf "$out" "$work/pictures" "$work/copy.krx"
  local e c ratio
  e=$(median "${times[@]}")
  c=$(median "${cps[@]}")
  ratio=$(awk -v a="$e" -v b="$c" 'BEGIN { printf "%.2f", a / b }')
  echo "   $label: ${times[*]} s; cp: ${cps[*]} s"
  printf '%-28s %9s %7s %7sx %9sx  %s   peak %.1f MiB (<= 48: %s), output %s MiB\n' "$label" "$e" \
    "$c" "$ratio" "<= $target" "$(verdict "$ratio" "$target")" "$(awk -v p="$peak_kib" \
    'BEGIN { print p / 1024 }')" "$(verdict "$((peak_kib / 1024))" 48)" "$out_mib"
}

printf '%-28s %9s %7s %8s %10s  %s\n' export krxexport/s cp/s ratio target verdict
export_bench text-1m.krx 2.5 "json text-1m.krx" json
export_bench text-2m.krx 2.5 "json text-2m.krx" json
export_bench text-1m.krx 2.5 "csv text-1m.krx" csv
export_bench text-1m.krx 2.5 "csv --columns text-1m.krx" csv \
  --columns 'Title=OriginalTitle,Year,Director,Rating,Country'
export_bench text-1m.krx 2.5 "letterboxd text-1m.krx" csv -f letterboxd
export_bench pictures-20k.krx 2.0 "json --pictures pictures-20k" json --pictures "$work/pictures"
# The archive is written on one thread, in order, each picture's CRC and copy in minizip.
export_bench pictures-20k.krx 3.0 "zip pictures-20k" zip

# ---- krxexport memory --------------------------------------------------------
# Every format this build has, on the definitions and the long-text catalogs,
# under a 2 GiB address-space limit.
echo
echo "== krxexport peak memory (every format, ulimit -v 2 GiB)"
printf '%-10s %-22s %10s %10s  %s\n' format catalog peak/MiB limit/MiB verdict
for format in json jsonl csv html letterboxd sqlite xlsx; do
  if "$krxexport" --help | grep -q "no $format format"; then
    echo "$format: not in this build"
    continue
  fi
  for catalog in definitions-1m.krx bigtext-300m.krx; do
    # A sheet holds 16,384 columns: a workbook of a million custom fields is refused.
    BENCH_ADDRESS_LIMIT_KIB=2097152 BENCH_REFUSAL="more than a sheet holds" timed_export \
      "$krxexport" -q -f "$format" -o "$work/export.$format" "$work/$catalog"
    if [[ -n $run_refused ]]; then
      printf '%-10s %-22s %10s %10s  %s\n' "$format" "$catalog" "$((run_peak_kib / 1024))" "-" \
        "refused: ${run_refused#krxexport: }"
      continue
    fi
    read -r peak_mib limit_mib < <(awk -v s="$(stat -c %s "$work/$catalog")" -v p="$run_peak_kib" \
      -v c="$catalog" 'BEGIN {
        limit = c ~ /^definitions/ ? 2 * s / 1048576 + 32 : 3 * 300 + 64
        printf "%.1f %.1f\n", p / 1024, limit }')
    printf '%-10s %-22s %10s %10s  %s\n' "$format" "$catalog" "$peak_mib" "<= $limit_mib" \
      "$(verdict "$peak_mib" "$limit_mib")"
  done
done
rm -rf "$work"/export.*

# ---- krxexport --format sqlite ---------------------------------------------
# The text-heavy 1 M catalog into an SQLite database, against cp of the catalog
# and against the sqlite3 shell importing krxexport's own CSV of that catalog
# (.import --csv into a new table, under the same journal and sync settings as
# the export), alternately in one run. The CSV is made once, before the timing.
echo
echo "== krxexport --format sqlite"
command -v sqlite3 >/dev/null || die "the sqlite3 shell is missing (Debian package 'sqlite3')"
if "$krxexport" --help | grep -q "no sqlite format"; then
  die "krxexport was built without SQLite (Debian package libsqlite3-dev)"
fi
sqlite_catalog=$work/text-1m.krx
sqlite_csv=$work/text-1m.export.csv
"$krxexport" -q -f csv --overwrite -o "$sqlite_csv" "$sqlite_catalog" || die "cannot make $sqlite_csv"

# Runs one command under /usr/bin/time with no database left from before; sets
# run_seconds and run_peak_kib.
timed_database() {
  local start end
  rm -f "$work/out.db" "$work/import.db" "$work/copy.krx"
  sync
  start=$(now_ns)
  /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
  end=$(now_ns)
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  run_peak_kib=$(tail -n 1 "$work/time.txt")
}
sqlite_export=("$krxexport" -q -f sqlite -o "$work/out.db" "$sqlite_catalog")
sqlite_import=(sqlite3 -cmd "PRAGMA journal_mode = OFF" -cmd "PRAGMA synchronous = OFF"
  "$work/import.db" ".import --csv $sqlite_csv movies")
sqlite_copy=(cp --reflink=never "$sqlite_catalog" "$work/copy.krx")
timed_database "${sqlite_export[@]}"  # warm-up, untimed
timed_database "${sqlite_import[@]}"
export_times=() import_times=() copy_times=() export_peak_kib=0
for ((i = 1; i <= runs; i++)); do
  timed_database "${sqlite_export[@]}"
  export_times+=("$run_seconds")
  ((run_peak_kib > export_peak_kib)) && export_peak_kib=$run_peak_kib
  if [[ $i == 1 ]]; then
    database_mib=$(awk -v s="$(stat -c %s "$work/out.db")" 'BEGIN { printf "%.1f", s / 1048576 }')
  fi
  timed_database "${sqlite_import[@]}"
  import_times+=("$run_seconds")
  timed_database "${sqlite_copy[@]}"
  copy_times+=("$run_seconds")
done
rm -f "$work/out.db" "$work/import.db" "$work/copy.krx" "$sqlite_csv"
echo "   krxexport -f sqlite: ${export_times[*]} s"
echo "   sqlite3 .import:     ${import_times[*]} s"
echo "   cp:                  ${copy_times[*]} s"
e=$(median "${export_times[@]}")
m=$(median "${import_times[@]}")
c=$(median "${copy_times[@]}")
printf '%-28s %9s %9s %7s %9s  %s\n' "sqlite text-1m.krx" krxexport/s import/s cp/s \
  "export/import" verdict
printf '%-28s %9s %9s %7s %8sx  %s   export/cp %.2fx, peak %.1f MiB, database %s MiB\n' "" \
  "$e" "$m" "$c" "$(awk -v a="$e" -v b="$m" 'BEGIN { printf "%.2f", a / b }')" \
  "$(verdict "$e" "$m")" "$(awk -v a="$e" -v b="$c" 'BEGIN { print a / b }')" \
  "$(awk -v p="$export_peak_kib" 'BEGIN { print p / 1024 }')" "$database_mib"
