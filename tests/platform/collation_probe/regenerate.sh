#!/usr/bin/env bash
# Rebuilds the collation probe and measures Windows' tag comparison under wine
# for each locale, rewriting the tables beside this script. Run by hand on
# Debian with g++-mingw-w64-x86-64-posix, wine64 and locales installed. Wine
# takes the user locale from LC_ALL and quietly becomes en-US when glibc lacks
# that locale, so each one is generated into a scratch folder first (LOCPATH)
# and each table's "# locale" line is checked against the name it was run as.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
locales=(en_US de_DE sv_SE da_DK nb_NO fi_FI ja_JP zh_CN ko_KR ru_RU pl_PL el_GR tr_TR)
[[ $# -gt 0 ]] && locales=("$@")

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static \
  -o "$work/probe.exe" "$here/probe.cc"
mkdir -p "$work/locales"
for locale in "${locales[@]}"; do
  localedef -i "$locale" -f UTF-8 "$work/locales/$locale.UTF-8"
  # A fresh prefix for each locale: wine keeps the user's locale settings in
  # the prefix's registry.
  rm -rf "$work/prefix"
  WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL="$locale.UTF-8" LOCPATH="$work/locales" \
    /usr/lib/wine/wine64 "$work/probe.exe" "$work/table.txt"
  WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -w
  table="$here/windows-${locale/_/-}.txt"
  mv "$work/table.txt" "$table"
  grep '^# locale' "$table"
  grep -q "^# locale ${locale/_/-}," "$table" || {
    echo "$table: wine did not take the locale $locale" >&2
    exit 1
  }
done
