#!/usr/bin/env bash
# Rebuilds the collation probe and measures Windows' tag comparison under wine
# for each locale, rewriting the tables beside this script. Run by hand on
# Debian with g++-mingw-w64-x86-64-posix and wine64 installed and the glibc
# locales en_US.UTF-8 and de_DE.UTF-8 generated (wine takes the user locale
# from LC_ALL; an ungenerated one silently becomes en-US, so check the
# "# locale" line of each table).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -w; rm -rf "$work"' EXIT

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static \
  -o "$work/probe.exe" "$here/probe.cc"
for locale in en_US de_DE; do
  WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL="$locale.UTF-8" \
    /usr/lib/wine/wine64 "$work/probe.exe" "$work/table.txt"
  mv "$work/table.txt" "$here/windows-${locale/_/-}.txt"
  grep '^# locale' "$here/windows-${locale/_/-}.txt"
done
