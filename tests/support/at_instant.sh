#!/bin/sh
# Runs a command with the clock at a fixed instant (faketime, Debian package
# faketime), whatever clock this script itself runs under:
#   at_instant.sh "YYYY-MM-DD HH:MM:SS" COMMAND [ARGUMENTS...]
set -eu
instant=$1
shift
if ! command -v faketime >/dev/null 2>&1; then
  echo "faketime is not installed (Debian package faketime, tools/install-deps test):" \
    "this test runs at the fixed instant $instant" >&2
  exit 1
fi
# A faketime around the suite would add its own offset to this one.
LD_PRELOAD=$(printf '%s' "${LD_PRELOAD:-}" | tr ':' '\n' | grep -v libfaketime | paste -sd: -) || true
if [ -n "$LD_PRELOAD" ]; then export LD_PRELOAD; else unset LD_PRELOAD; fi
for name in $(env | sed -n 's/^\(FAKETIME[A-Za-z_]*\)=.*/\1/p'); do unset "$name"; done
# A program built with AddressSanitizer hangs if libfaketime sets itself up
# inside the sanitizer's allocator, from the clock that paces its returning
# memory to the system: no such pacing.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1"
export ASAN_OPTIONS
exec faketime -m "$instant" "$@"
