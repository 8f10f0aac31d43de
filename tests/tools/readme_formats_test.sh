#!/usr/bin/env bash
# The README's table of formats (under "What krxexport writes") names every
# format of the registry, as krxexport --formats lists them, each with the
# endings that choose it, and no other (in the README's own order, the
# formats most people want first).
#
#   tests/tools/readme_formats_test.sh SOURCE-DIR KRXEXPORT
set -euo pipefail
source_dir=${1:?usage: readme_formats_test.sh SOURCE-DIR KRXEXPORT}
krxexport=${2:?usage: readme_formats_test.sh SOURCE-DIR KRXEXPORT}

# The table's rows: "name<TAB>endings", the endings as the README writes them.
table=$(awk -F'|' '
  /^## / { inside = ($0 ~ /^## What krxexport writes/) }
  inside && /^\| `/ {
    name = $2; gsub(/[ `]/, "", name)
    endings = $3; gsub(/[ `]/, "", endings)
    print name "\t" endings
  }
' "$source_dir/README.md" | sort)
# The registry's: the endings joined by ",", or "(-fNAME)" for a format no ending chooses.
registry=$("$krxexport" --formats | python3 -c '
import json, sys
for line in sys.stdin:
    f = json.loads(line)
    endings = ",".join(f["endings"]) or "(-f%s)" % f["name"]
    print("%s\t%s" % (f["name"], endings))
' | sort)
if [[ "$table" != "$registry" ]]; then
  echo "The README's table of formats and the registry differ:"
  diff <(echo "$table") <(echo "$registry") || true
  exit 1
fi
