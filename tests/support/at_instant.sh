#!/bin/sh
# Runs a command with the clock at a fixed instant, whatever clock this script
# itself runs under (libfaketime, Debian package faketime):
#   at_instant.sh "YYYY-MM-DD HH:MM:SS" COMMAND [ARGUMENTS...]
# The library is preloaded straight, not through the faketime program: that
# program stands between the command and its caller (signals, exit status)
# and fails when a semaphore named after its process number is left over.
# Each process the command starts sees the instant at its own start.
set -eu
instant=$1
shift
library=
for found in /usr/lib/*/faketime/libfaketimeMT.so.1; do
  [ -e "$found" ] && library=$found
done
if [ -z "$library" ]; then
  echo "libfaketime is not installed (Debian package faketime, tools/install-deps test):" \
    "this test runs at the fixed instant $instant" >&2
  exit 1
fi
# A faketime around the suite would add its own offset to this one.
preload=$(printf '%s' "${LD_PRELOAD:-}" | tr ':' '\n' | grep -v libfaketime | paste -sd: -) || true
for name in $(env | sed -n 's/^\(FAKETIME[A-Za-z_]*\)=.*/\1/p'); do unset "$name"; done
LD_PRELOAD=${preload:+$preload:}$library
FAKETIME="@$instant"
# A program built with AddressSanitizer hangs if libfaketime sets itself up
# inside the sanitizer's allocator, from the clock that paces its returning
# memory to the system: no such pacing.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1"
export LD_PRELOAD FAKETIME ASAN_OPTIONS
exec "$@"
