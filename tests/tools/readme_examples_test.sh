#!/usr/bin/env bash
# Runs every command of the README's examples, in the order the README gives
# them, in a scratch folder laid out as a clone after Quick start's first
# command: the sample catalog in examples/, the programs in build/ (a link to
# the build folder) and out/. Each must succeed. A command is left out only
# for a reason named here: Quick start's (run by .ci/run and
# tools/fresh-debian-check), the sections that build, install, benchmark or
# describe the sources (their commands are .ci/run's stages), the Windows
# prompt's, and those that open a window. Any other command fails the test.
#
#   tests/tools/readme_examples_test.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source_dir=${1:?usage: readme_examples_test.sh SOURCE-DIR BUILD-DIR}
build_dir=$(cd "${2:?usage: readme_examples_test.sh SOURCE-DIR BUILD-DIR}" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/examples" "$scratch/out" "$scratch/home"
cp "$source_dir/examples/sample.krx" "$scratch/examples/"
ln -s "$build_dir" "$scratch/build"

# The lines of the indented blocks (after a blank line, so not a list item's
# own lines), outside fenced blocks, each with its section: section TAB line.
commands=$(awk '
  /^```/ { fenced = !fenced; next }
  fenced { next }
  /^## / { section = substr($0, 4) }
  /^$/ { blank = 1; block = 0; next }
  /^(    |      )[^ ]/ && (blank || block) {
    block = 1; blank = 0; line = $0; sub(/^ +/, "", line); print section "\t" line; next
  }
  { blank = 0; block = 0 }
' "$source_dir/README.md")

ran=0
failed=0
while IFS=$'\t' read -r section command; do
  case $section in
    "Quick start" | Installing | Building | Performance | Architecture) continue ;;
  esac
  case $command in
    "rem "* | "# "*) continue ;;                 # comments in the Windows examples
    krx2csv.exe* | '.\krx2csv.exe'*) continue ;; # the Windows prompt's
    soffice*)
      [[ $command == *--headless* ]] || continue # opens a window
      if ! command -v soffice >/dev/null; then
        echo "skipped, no LibreOffice: $command"
        continue
      fi
      ;;
    ./build/krxexport* | ./build/krx2csv* | sqlite3* | iconv*) ;;
    *)
      echo "FAILED: a README command this test neither runs nor knows why not: $command"
      failed=$((failed + 1))
      continue
      ;;
  esac
  # A private home: LibreOffice's profile, away from other runs.
  if (cd "$scratch" && HOME=$scratch/home bash -c "$command" >"$scratch/stdout" 2>"$scratch/stderr"); then
    ran=$((ran + 1))
  else
    echo "FAILED ($section): $command"
    cat "$scratch/stderr"
    failed=$((failed + 1))
  fi
done <<<"$commands"

echo "$ran README commands ran, $failed failed"
((ran > 0 && failed == 0))
