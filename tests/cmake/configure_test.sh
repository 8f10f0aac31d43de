#!/usr/bin/env bash
# Configures the project into scratch folders with libraries hidden from
# CMake: missing requirements stop it with one line naming their Debian
# packages; a missing optional library is in the summary; the version comes
# from project().
#   tests/cmake/configure_test.sh SOURCE-DIR CXX-COMPILER
set -euo pipefail
source_dir=$1
compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Configures into $scratch/$1 with the further arguments. Sets status and log.
configure() {
  local folder=$scratch/$1
  shift
  status=0
  cmake -S "$source_dir" -B "$folder" -DCMAKE_CXX_COMPILER="$compiler" -DKRX_BUILD_TESTS=OFF "$@" \
    >"$folder.log" 2>&1 || status=$?
  log=$(<"$folder.log")
}

hide() {
  local package
  for package in "$@"; do echo "-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON"; done
}

# Every missing requirement in the one line, each with its package.
configure required $(hide ICU RapidJSON CLI11)
line=$(grep -F "Not found:" <<<"$log" || true)
[[ $status != 0 && $(wc -l <<<"$line") == 1 ]] || fail "missing requirements: status $status"$'\n'"$log"
[[ $line == *"Not found: ICU, RapidJSON, CLI11; install with: sudo apt-get install libicu-dev rapidjson-dev libcli11-dev" ]] ||
  fail "missing requirements said: $line"
configure one_required $(hide CLI11)
[[ $status != 0 && $log == *"Not found: CLI11; install with: sudo apt-get install libcli11-dev"* ]] ||
  fail "missing CLI11: status $status"$'\n'"$log"

# Neither make nor a compiler on the PATH: both named before project() would
# stop with a message of its own.
mkdir "$scratch/empty"
status=0
log=$(env -u CXX PATH="$scratch/empty" "$(command -v cmake)" -S "$source_dir" -B "$scratch/bare" 2>&1) ||
  status=$?
[[ $status != 0 && $log == *"Not found: make, a C++ compiler; install with: sudo apt-get install make g++"* ]] ||
  fail "without make: status $status"$'\n'"$log"

# A missing optional library: the configure goes on and says what it lacks.
configure optional $(hide SQLite3)
[[ $status == 0 ]] || fail "without SQLite: status $status"$'\n'"$log"
grep -qxF -- "--   SQLite: not found (sudo apt-get install libsqlite3-dev), so no sqlite format" <<<"$log" ||
  fail "without SQLite the summary says:"$'\n'"$log"
grep -qF -- "-- Configuring done" <<<"$log" || fail "without SQLite the configure did not finish"
configure no_xlsx $(hide xlsxwriter)
[[ $status == 0 ]] || fail "without libxlsxwriter: status $status"$'\n'"$log"
grep -qxF -- "--   libxlsxwriter: not found (sudo apt-get install libxlsxwriter-dev), so no xlsx format" \
  <<<"$log" || fail "without libxlsxwriter the summary says:"$'\n'"$log"
header=$scratch/optional/generated/build_info.h

# The version is project()'s.
version=$(sed -nE 's/^project\(krx2csv VERSION ([0-9.]+) .*/\1/p' "$source_dir/CMakeLists.txt")
[[ -n $version ]] || fail "no version in project()"
grep -qxF "#define KRX_VERSION \"$version\"" "$header" || fail "version: $(cat "$header")"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "configure: all checks passed"
