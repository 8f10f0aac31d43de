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
# Every timed row gives, beside the wall times, the CPU time (user + system,
# the median of the runs) per GiB of catalog: on a loaded machine the steadier
# figure.
#
# Environment: BENCH_RUNS (runs per command), BENCH_BUILD_DIR (build directory),
# BENCH_KEEP_CSV=1 (keep each catalog's CSV as <catalog>.csv in the work dir),
# BENCH_CPUS (a taskset list such as 12,13: every timed command, cp and sqlite3
# included, runs on those CPUs only), BENCH_PARTS (which parts to run, of
# "krx2csv export memory sqlite"; default all), BENCH_JOBS (build jobs; default nproc).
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
parts=" ${BENCH_PARTS:-krx2csv export memory sqlite} "
part() { [[ $parts == *" $1 "* ]]; }
# The prefix of every timed command: nothing, or taskset with BENCH_CPUS.
pin=()
if [[ -n ${BENCH_CPUS:-} ]]; then
  command -v taskset >/dev/null || die "taskset is missing (Debian package 'util-linux')"
  pin=(taskset -c "$BENCH_CPUS")
  "${pin[@]}" true || die "BENCH_CPUS=$BENCH_CPUS is not a CPU list taskset takes"
fi
# Where and when: the CPUs and the machine's load, printed with the results.
conditions() {
  echo "$(nproc) CPUs${BENCH_CPUS:+, timed on CPUs $BENCH_CPUS}; load $(cut -d' ' -f1-3 /proc/loadavg);" \
    "$(date -u '+%Y-%m-%d %H:%M UTC')"
}
# CPU seconds per GiB of a file: cpu-seconds file.
per_gib() { awk -v c="$1" -v s="$(stat -c %s "$2")" 'BEGIN { printf "%.2f", c * 1073741824 / s }'; }

echo "== building Release in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRX_BUILD_TESTS=OFF >/dev/null ||
  die "cmake configure failed"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target krx2csv make_bench_catalogs >/dev/null ||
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

# Reads /usr/bin/time's last line: sets run_peak_kib and run_cpu (user + system seconds).
read_time() {
  local user system
  read -r run_peak_kib user system < <(tail -n 1 "$work/time.txt")
  run_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
}

# Runs a command once under /usr/bin/time; sets run_seconds, run_cpu and run_peak_kib.
timed() {
  local start end
  rm -f "$work/copy.krx" "$work/out.csv"
  sync
  start=$(now_ns)
  (
    ulimit -v "${BENCH_ADDRESS_LIMIT_KIB:-unlimited}"
    exec "${pin[@]}" /usr/bin/time -f "%M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"
  ) || die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
  end=$(now_ns)
  # krx2csv writes to standard error only to report unreadable movie records.
  [[ ! -s $work/stderr.txt ]] || die "unexpected output from $*: $(head -c 500 "$work/stderr.txt")"
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  read_time
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times one catalog; sets krx_median, krx_cpu (the median CPU seconds), cp_median and
# krx_peak_kib (the largest of the runs).
bench_catalog() {  # file
  local file=$work/$1 krx_times=() krx_cpus=() cp_times=() i
  krx_peak_kib=0
  echo "== timing $1 ($(stat -c %s "$file") bytes, $runs runs each)"
  timed "$krx2csv" "$file" "$work/out.csv"  # warm-up, untimed
  timed cp --reflink=never "$file" "$work/copy.krx"
  for ((i = 1; i <= runs; i++)); do
    timed "$krx2csv" "$file" "$work/out.csv"
    krx_times+=("$run_seconds")
    krx_cpus+=("$run_cpu")
    ((run_peak_kib > krx_peak_kib)) && krx_peak_kib=$run_peak_kib
    if [[ $i == "$runs" && ${BENCH_KEEP_CSV:-0} == 1 ]]; then cp "$work/out.csv" "$file.csv"; fi
    timed cp --reflink=never "$file" "$work/copy.krx"
    cp_times+=("$run_seconds")
  done
  timed sh -c 'cat "$1" >/dev/null' sh "$file"
  read_s=$run_seconds
  rm -f "$work/copy.krx" "$work/out.csv"
  krx_median=$(median "${krx_times[@]}")
  krx_cpu=$(median "${krx_cpus[@]}")
  cp_median=$(median "${cp_times[@]}")
  echo "   krx2csv: ${krx_times[*]} s (CPU ${krx_cpus[*]} s)"
  echo "   cp:      ${cp_times[*]} s"
  echo "   cat >/dev/null: $read_s s"
}

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }

declare -A krx_s krx_c cp_s peak size read
if part krx2csv; then
  for catalog in text-1m.krx text-2m.krx pictures-20k.krx; do
    bench_catalog "$catalog"
    krx_s[$catalog]=$krx_median
    krx_c[$catalog]=$krx_cpu
    cp_s[$catalog]=$cp_median
    peak[$catalog]=$krx_peak_kib
    read[$catalog]=$read_s
    size[$catalog]=$(stat -c %s "$work/$catalog")
  done

  echo
  echo "== results (medians of $runs runs; $(conditions))"
  printf '%-18s %9s %9s %9s %8s %10s  %-7s %9s %9s  %s\n' catalog krx2csv/s cp/s read/s ratio \
    target verdict "CPU s/GiB" target verdict
  for catalog in text-1m.krx text-2m.krx pictures-20k.krx; do
    target=1.5
    [[ $catalog == pictures-* ]] && target=0.5
    ratio=$(awk -v a="${krx_s[$catalog]}" -v b="${cp_s[$catalog]}" 'BEGIN { printf "%.2f", a / b }')
    cpu=$(per_gib "${krx_c[$catalog]}" "$work/$catalog")
    cpu_target=-
    cpu_verdict=
    if [[ $catalog == text-* ]]; then
      cpu_target="<= 1.0"
      cpu_verdict=$(verdict "$cpu" 1.0)
    fi
    printf '%-18s %9s %9s %9s %7sx %9sx  %-7s %9s %9s  %s\n' "$catalog" "${krx_s[$catalog]}" \
      "${cp_s[$catalog]}" "${read[$catalog]}" "$ratio" "<= $target" "$(verdict "$ratio" "$target")" \
      "$cpu" "$cpu_target" "$cpu_verdict"
  done

  echo
  doubling=$(awk -v a="${krx_s[text-2m.krx]}" -v b="${krx_s[text-1m.krx]}" \
    'BEGIN { printf "%.2f", a / b }')
  echo "doubling: krx2csv time 2M / 1M movies = $doubling (target <= 2.20)" \
    "$(verdict "$doubling" 2.2)"
fi

if part memory; then
  # Peak memory: the timed catalogs, then one run on each memory catalog; the
  # definitions also against cp of the same file (at most 10x).
  declare -A memory_s memory_cp
  for catalog in empty31-1m.krx definitions-100k.krx definitions-1m.krx bigtext-300m.krx; do
    BENCH_ADDRESS_LIMIT_KIB=2097152 timed "$krx2csv" "$work/$catalog" "$work/out.csv"
    peak[$catalog]=$run_peak_kib
    memory_s[$catalog]=$run_seconds
    size[$catalog]=$(stat -c %s "$work/$catalog")
    timed cp --reflink=never "$work/$catalog" "$work/copy.krx"
    memory_cp[$catalog]=$run_seconds
  done
  rm -f "$work/out.csv" "$work/copy.krx"

  echo
  echo "== krx2csv peak memory (one run each; $(conditions))"
  printf '%-22s %10s %10s %24s  %-7s %s\n' catalog size/MiB peak/MiB "limit/MiB" verdict \
    "time (<= 10x cp for definitions)"
  for catalog in text-1m.krx text-2m.krx pictures-20k.krx empty31-1m.krx definitions-100k.krx \
    definitions-1m.krx bigtext-300m.krx; do
    [[ -n ${peak[$catalog]:-} ]] || continue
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
    timing=
    if [[ -n ${memory_s[$catalog]:-} ]]; then
      ratio=$(awk -v a="${memory_s[$catalog]}" -v b="${memory_cp[$catalog]}" \
        'BEGIN { printf "%.1f", a / b }')
      timing="${memory_s[$catalog]} s, cp ${memory_cp[$catalog]} s: ${ratio}x"
      [[ $catalog == definitions-* ]] && timing+=" $(verdict "$ratio" 10)"
    fi
    printf '%-22s %10s %10s %24s  %-7s %s\n' "$catalog" "$size_mib" "$peak_mib" \
      "<= $limit_mib ($rule)" "$(verdict "$peak_mib" "$limit_mib")" "$timing"
  done
fi

# ---- krxexport -------------------------------------------------------------
# JSON of the text-heavy catalog, and JSON with --pictures and the pictures'
# archive of the picture-heavy one, each against cp of the same catalog, with
# the peak memory of the export.
echo
echo "== krxexport"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target krxexport >/dev/null || die "krxexport build failed"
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
    exec "${pin[@]}" /usr/bin/time -f "%M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"
  ); then
    if [[ -n ${BENCH_REFUSAL:-} ]] && grep -q "$BENCH_REFUSAL" "$work/stderr.txt"; then
      run_refused=$(grep -m 1 "$BENCH_REFUSAL" "$work/stderr.txt")
    else
      die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
    fi
  fi
  end=$(now_ns)
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  read_time
}

export_bench() {  # catalog target cpu-target label format krxexport-arguments...
  local catalog=$1 target=$2 cpu_target=$3 label=$4 out=$work/export.$5 file=$work/$1 times=() \
    cpus=() cps=() i peak_kib=0
  shift 5
  timed_export "$krxexport" -q "$@" -o "$out" "$file"  # warm-up, untimed
  for ((i = 1; i <= runs; i++)); do
    timed_export "$krxexport" -q "$@" -o "$out" "$file"
    times+=("$run_seconds")
    cpus+=("$run_cpu")
    ((run_peak_kib > peak_kib)) && peak_kib=$run_peak_kib
    timed cp --reflink=never "$file" "$work/copy.krx"
    cps+=("$run_seconds")
  done
  local out_mib
  out_mib=$(awk -v s="$(stat -c %s "$out")" 'BEGIN { printf "%.1f", s / 1048576 }')
  rm -rf "$out" "$work/pictures" "$work/copy.krx"
  local e c ratio cpu cpu_verdict=
  e=$(median "${times[@]}")
  c=$(median "${cps[@]}")
  ratio=$(awk -v a="$e" -v b="$c" 'BEGIN { printf "%.2f", a / b }')
  cpu=$(per_gib "$(median "${cpus[@]}")" "$file")
  [[ $cpu_target == - ]] || cpu_verdict=$(verdict "$cpu" "$cpu_target")
  echo "   $label: ${times[*]} s (CPU ${cpus[*]} s); cp: ${cps[*]} s"
  printf '%-28s %9s %7s %7sx %9sx  %-7s %9s %8s %-7s  peak %.1f MiB (<= 48: %s), output %s MiB\n' \
    "$label" "$e" "$c" "$ratio" "<= $target" "$(verdict "$ratio" "$target")" "$cpu" \
    "<= $cpu_target" "$cpu_verdict" "$(awk -v p="$peak_kib" 'BEGIN { print p / 1024 }')" \
    "$(verdict "$((peak_kib / 1024))" 48)" "$out_mib"
}

if part export; then
  echo "   ($(conditions))"
  # The text formats' wall target: 2.5x cp with free cores, 3x on two.
  text_target=2.5
  [[ -n ${BENCH_CPUS:-} ]] && text_target=3.0
  printf '%-28s %9s %7s %8s %10s  %-7s %9s %8s %-7s\n' export krxexport/s cp/s ratio target \
    verdict "CPU s/GiB" target verdict
  export_bench text-1m.krx "$text_target" 2.0 "json text-1m.krx" json
  export_bench text-2m.krx "$text_target" 2.0 "json text-2m.krx" json
  export_bench text-1m.krx "$text_target" 2.0 "jsonl text-1m.krx" jsonl
  export_bench text-1m.krx "$text_target" 2.0 "csv text-1m.krx" csv
  export_bench text-1m.krx "$text_target" - "csv --columns text-1m.krx" csv \
    --columns 'Title=OriginalTitle,Year,Director,Rating,Country'
  export_bench text-1m.krx "$text_target" - "letterboxd text-1m.krx" csv -f letterboxd
  export_bench pictures-20k.krx 2.0 - "json --pictures pictures-20k" json --pictures "$work/pictures"
  export_bench pictures-20k.krx 2.0 - "zip pictures-20k" zip
fi

# ---- krxexport memory --------------------------------------------------------
# Every format krxexport --help lists, on the definitions and the long-text catalogs,
# under a 2 GiB address-space limit; the definitions' time against cp (at most 10x).
if part memory; then
  echo
  echo "== krxexport peak memory (every format, ulimit -v 2 GiB; $(conditions))"
  timed cp --reflink=never "$work/definitions-1m.krx" "$work/copy.krx"
  definitions_cp=$run_seconds
  rm -f "$work/copy.krx"
  printf '%-10s %-22s %10s %10s  %-7s %s\n' format catalog peak/MiB limit/MiB verdict \
    "time (definitions: <= 10x cp $definitions_cp s)"
  # Every format of the help's list but the pictures' archive (these catalogs have no pictures).
  formats=$("$krxexport" --help | awk '/^Formats/ { listed = 1; next } listed && /^  [a-z0-9]+ / { print $1 }')
  [[ -n $formats ]] || die "no formats in krxexport --help"
  for format in $formats; do
    [[ $format == zip ]] && continue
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
      timing="$run_seconds s"
      if [[ $catalog == definitions-* ]]; then
        ratio=$(awk -v a="$run_seconds" -v b="$definitions_cp" 'BEGIN { printf "%.1f", a / b }')
        timing+=": ${ratio}x $(verdict "$ratio" 10)"
      fi
      printf '%-10s %-22s %10s %10s  %-7s %s\n' "$format" "$catalog" "$peak_mib" "<= $limit_mib" \
        "$(verdict "$peak_mib" "$limit_mib")" "$timing"
    done
  done
  rm -rf "$work"/export.*
fi

# ---- krxexport --format sqlite ---------------------------------------------
# The text-heavy 1 M catalog into an SQLite database, against cp of the catalog
# and against the sqlite3 shell importing krxexport's own CSV of that catalog
# (.import --csv into a new table, under the same journal and sync settings as
# the export), alternately in one run. The CSV is made once, before the timing.
if part sqlite; then
  echo
  echo "== krxexport --format sqlite ($(conditions))"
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
    "${pin[@]}" /usr/bin/time -f "%M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
      die "failed: $* ($(head -c 500 "$work/stderr.txt"))"
    end=$(now_ns)
    run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
    read_time
  }
  sqlite_export=("$krxexport" -q -f sqlite -o "$work/out.db" "$sqlite_catalog")
  sqlite_import=(sqlite3 -cmd "PRAGMA journal_mode = OFF" -cmd "PRAGMA synchronous = OFF"
    "$work/import.db" ".import --csv $sqlite_csv movies")
  sqlite_copy=(cp --reflink=never "$sqlite_catalog" "$work/copy.krx")
  timed_database "${sqlite_export[@]}"  # warm-up, untimed
  timed_database "${sqlite_import[@]}"
  export_times=() export_cpus=() import_times=() copy_times=() export_peak_kib=0
  for ((i = 1; i <= runs; i++)); do
    timed_database "${sqlite_export[@]}"
    export_times+=("$run_seconds")
    export_cpus+=("$run_cpu")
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
  echo "   krxexport -f sqlite: ${export_times[*]} s (CPU ${export_cpus[*]} s)"
  echo "   sqlite3 .import:     ${import_times[*]} s"
  echo "   cp:                  ${copy_times[*]} s"
  e=$(median "${export_times[@]}")
  m=$(median "${import_times[@]}")
  c=$(median "${copy_times[@]}")
  ratio=$(awk -v a="$e" -v b="$m" 'BEGIN { printf "%.2f", a / b }')
  printf '%-28s %9s %9s %7s %9s  %-7s %s\n' "sqlite text-1m.krx" krxexport/s import/s cp/s \
    "export/import" "(<= 0.3)" "CPU s/GiB"
  printf '%-28s %9s %9s %7s %8sx  %-7s %9s   export/cp %.2fx, peak %.1f MiB, database %s MiB\n' "" \
    "$e" "$m" "$c" "$ratio" "$(verdict "$ratio" 0.3)" \
    "$(per_gib "$(median "${export_cpus[@]}")" "$sqlite_catalog")" \
    "$(awk -v a="$e" -v b="$c" 'BEGIN { print a / b }')" \
    "$(awk -v p="$export_peak_kib" 'BEGIN { print p / 1024 }')" "$database_mib"
fi
