#!/usr/bin/env bash
# Generates catalogs of every format version and what the Linux build makes of
# them, for the Windows programs' results to be compared with:
#
#   make_reference_outputs.sh LINUX_BUILD LOCALES OUTPUT
#
# LOCALES holds glibc locales en_US.UTF-8 and de_DE.UTF-8 (localedef). OUTPUT
# gets, for each catalog NAME (a line "NAME VERSION COUNT" in OUTPUT/catalogs):
#   NAME/catalog.krx           the catalog
#   NAME/krx2csv.csv           krx2csv in the C locale (dates m/d/yy, "." decimals)
#   NAME/LOCALE/export.json    krxexport -f json --pictures pictures, run in LOCALE
#   NAME/LOCALE/pictures/      (en-US or de-DE) from inside NAME/LOCALE
#   NAME/LOCALE/export.jsonl   krxexport -f jsonl
#   NAME/LOCALE/export.csv     krxexport -f csv
#   NAME/LOCALE/export.db      krxexport -f sqlite
#   NAME/LOCALE/export.xlsx    krxexport -f xlsx, where the Linux build has it
# Every run must succeed and print nothing beyond krx2csv's banner.
set -euo pipefail

linux=$(realpath "$1")
locales=$(realpath "$2")
output=$(realpath -m "$3")

# version, movies: hundreds to tens of thousands.
catalogs=("31 400" "33 1500" "35 4000" "40 8000" "41 20000")

fail() {
  echo "make_reference_outputs: $*" >&2
  exit 1
}

# A locale that glibc cannot load would quietly leave the C locale in force.
[[ $(LOCPATH=$locales LC_ALL=de_DE.UTF-8 locale decimal_point 2>&1) == "," ]] ||
  fail "no de_DE.UTF-8 locale in $locales"
[[ $(LOCPATH=$locales LC_ALL=en_US.UTF-8 locale d_fmt 2>&1) == "%m/%d/%Y" ]] ||
  fail "no en_US.UTF-8 locale in $locales"

rm -rf "$output.new"
mkdir -p "$output.new"
work=$(realpath "$output.new")
banner=$(LC_ALL=C "$linux/krx2csv" | sed -n 1,5p)
xlsx=
"$linux/krxexport" --help | grep -q '^  xlsx .*(not in this build)' || xlsx=xlsx  # sed reads it all: no broken pipe
for entry in "${catalogs[@]}"; do
  read -r version count <<<"$entry"
  name=v$version-$count
  mkdir -p "$work/$name"
  cd "$work/$name"
  "$linux/bench/make_bench_catalogs" mixed "$count" catalog.krx "$version"
  printed=$(LC_ALL=C "$linux/krx2csv" catalog.krx krx2csv.csv)
  [[ $printed == "$banner" ]] || fail "krx2csv on $name printed: $printed"
  for locale in en-US de-DE; do
    mkdir "$locale"
    cd "$locale"
    for format in json jsonl csv sqlite $xlsx; do
      file=export.$format
      pictures=()
      [[ $format == sqlite ]] && file=export.db
      [[ $format == json ]] && pictures=(--pictures pictures)
      LOCPATH=$locales LC_ALL=${locale/-/_}.UTF-8 "$linux/krxexport" -f "$format" \
        "${pictures[@]}" -o "$file" ../catalog.krx 2>errors ||
        fail "krxexport -f $format on $name in $locale failed: $(cat errors)"
      [[ ! -s errors ]] || fail "krxexport -f $format on $name in $locale warned: $(cat errors)"
      rm errors
    done
    cd ..
  done
  cd "$work"
  echo "$name $version $count" >>catalogs
done
rm -rf "$output"
mv "$work" "$output"
