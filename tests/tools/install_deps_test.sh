#!/usr/bin/env bash
# tools/install-deps against stand-ins for dpkg-query, id, apt-get and sudo:
# what it installs, as whom, what it says without sudo, the deb-src entry it
# adds for the groups that build from Debian's sources, and that the README
# names every package it knows.
#   tests/tools/install_deps_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
script=$source_dir/tools/install-deps
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A folder of stand-ins: dpkg-query knows the packages in $scratch/installed
# as installed, id -u prints $FAKE_UID, apt-get and sudo log their arguments.
fake=$scratch/bin
mkdir -p "$fake"
for tool in grep env awk tr tee; do ln -s "$(command -v "$tool")" "$fake/$tool"; done
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/bash
package=${!#}
if grep -qxF "$package" "$SCRATCH/installed"; then echo "install ok installed"; else exit 1; fi
EOF
cat >"$fake/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$fake/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$SCRATCH/calls"
EOF
cat >"$scratch/sudo" <<'EOF'
#!/bin/bash
echo "sudo" >>"$SCRATCH/calls"
"$@"
EOF
chmod +x "$fake"/* "$scratch/sudo"

# apt's configuration as the script sees it: a deb-src entry already, so
# that the cases below are about packages alone.
apt_etc=$scratch/etc-apt
mkdir -p "$apt_etc/sources.list.d"
printf 'Types: deb deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n' \
  >"$apt_etc/sources.list.d/debian.sources"

# Runs the script with the stand-ins only: $1 the uid, $2 whether sudo is
# there, then the script's arguments. Sets out, err, status and calls.
run() {
  local uid=$1 with_sudo=$2
  shift 2
  if $with_sudo; then ln -sf "$scratch/sudo" "$fake/sudo"; else rm -f "$fake/sudo"; fi
  rm -f "$scratch/calls"
  touch "$scratch/calls"
  status=0
  PATH=$fake SCRATCH=$scratch FAKE_UID=$uid DEBIAN_FRONTEND= KRX_APT_ETC=$apt_etc "$BASH" "$script" "$@" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(<"$scratch/out")
  err=$(<"$scratch/err")
  calls=$(<"$scratch/calls")
}

# The groups nest, and each adds packages of its own.
mapfile -t build < <("$script" --list build)
mapfile -t test < <("$script" --list test)
mapfile -t web < <("$script" --list web)
mapfile -t cross < <("$script" --list cross)
mapfile -t ci < <("$script" --list ci)
[[ ${#build[@]} -gt 0 && ${#test[@]} -gt ${#build[@]} && ${#web[@]} -gt ${#test[@]} &&
  ${#cross[@]} -gt ${#web[@]} && ${#ci[@]} -gt ${#cross[@]} ]] ||
  fail "groups: ${#build[@]} build, ${#test[@]} test, ${#web[@]} web, ${#cross[@]} cross," \
    "${#ci[@]} ci packages"
[[ "${test[*]:0:${#build[@]}}" == "${build[*]}" ]] || fail "test does not begin with build"
[[ "${web[*]:0:${#test[@]}}" == "${test[*]}" ]] || fail "web does not begin with test"
[[ "${cross[*]:0:${#web[@]}}" == "${web[*]}" ]] || fail "cross does not begin with web"
[[ "${ci[*]:0:${#cross[@]}}" == "${cross[*]}" ]] || fail "ci does not begin with cross"
[[ $("$script" --list test build) == $("$script" --list test) ]] || fail "test build is not test"
[[ $(printf '%s\n' "${ci[@]}" | sort | uniq -d) == "" ]] || fail "a package is listed twice"
for package in cmake g++ libicu-dev rapidjson-dev libcli11-dev libsqlite3-dev; do
  [[ " ${build[*]} " == *" $package "* ]] || fail "build lacks $package"
done
[[ " ${build[*]} " != *" libgtest-dev "* ]] || fail "build needs the test library"
for package in g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64; do
  [[ " ${cross[*]} " == *" $package "* ]] || fail "cross lacks $package"
done
for package in emscripten nodejs dpkg-dev npm; do
  [[ " ${web[*]} " == *" $package "* ]] || fail "web lacks $package"
done

# Everything installed: nothing to do, whoever runs it.
printf '%s\n' "${ci[@]}" >"$scratch/installed"
for uid in 0 1000; do
  run "$uid" false ci
  [[ $status == 0 && -z $calls && -z $out && -z $err ]] ||
    fail "all installed, uid $uid: status $status, calls '$calls', out '$out', err '$err'"
done

# Two test packages missing: only those are installed, after an update, in
# the list's order, with nothing upgraded; as root directly, else by sudo.
first=${test[${#build[@]}]}
last=${test[-1]}
grep -vxF -e "$first" -e "$last" <(printf '%s\n' "${ci[@]}") >"$scratch/installed"
install="apt-get install -y --no-install-recommends --no-upgrade $first $last"
install+=" DEBIAN_FRONTEND=noninteractive"
for case in "0 false" "1000 true"; do
  read -r uid with_sudo <<<"$case"
  run "$uid" "$with_sudo" test
  expected="apt-get update DEBIAN_FRONTEND="$'\n'"$install"
  if [[ $uid != 0 ]]; then expected="sudo"$'\n'"apt-get update DEBIAN_FRONTEND="$'\n'"sudo"$'\n'"$install"; fi
  [[ $status == 0 && $calls == "$expected" ]] ||
    fail "uid $uid: status $status, calls:"$'\n'"$calls"$'\n'"expected:"$'\n'"$expected"
done
# The build group asks for neither of them.
run 0 false build
[[ $status == 0 && -z $calls ]] || fail "build installed test packages: $calls"

# Not root and no sudo: one line naming the packages and how, and a failure.
run 1000 false test
[[ $status != 0 && -z $calls && -z $out ]] || fail "no sudo: status $status, calls '$calls'"
[[ $err == *"apt-get install $first $last" && $(wc -l <<<"$err") == 1 ]] ||
  fail "no sudo: said '$err'"

# --missing names what is missing in one line and fails, whoever runs it,
# and installs nothing; with nothing missing it says nothing.
for uid in 0 1000; do
  run "$uid" true --missing test
  [[ $status != 0 && -z $calls && -z $out && $err == *": $first $last ("* &&
    $(wc -l <<<"$err") == 1 ]] || fail "--missing, uid $uid: status $status, calls '$calls', said '$err'"
done
run 0 true --missing build
[[ $status == 0 && -z $calls && -z $out && -z $err ]] ||
  fail "--missing with nothing missing: status $status, calls '$calls', said '$out$err'"

# No deb-src entry: the groups that build from Debian's sources add one that
# mirrors the Debian archive's deb entries, in both of apt's formats, and
# leave other archives out; then apt-get update, and nothing installed when
# nothing is missing. The groups before them leave apt's sources alone.
printf '%s\n' "${ci[@]}" >"$scratch/installed"
cat >"$apt_etc/sources.list.d/debian.sources" <<'EOF'
# the archive
Types: deb
URIs: http://mirror.example/debian/
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://vendor.example/apt
Suites: stable
Components: main
EOF
printf '%s\n' 'deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian-security bookworm-security main' \
  'deb http://vendor.example/other stable main' >"$apt_etc/sources.list"
added=$apt_etc/sources.list.d/krx-tools-deb-src.sources
expected_entries='Types: deb-src
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /k.gpg

Types: deb-src
URIs: http://mirror.example/debian/
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
for group in build test; do
  run 0 false "$group"
  [[ $status == 0 && -z $calls && ! -e $added ]] || fail "$group touched apt's sources: $calls"
done
for case in "0 false cross" "1000 true ci"; do
  read -r uid with_sudo group <<<"$case"
  rm -f "$added"
  run "$uid" "$with_sudo" "$group"
  entries=$(grep -v '^#' "$added" 2>/dev/null || true)
  [[ $status == 0 && $entries == "$expected_entries" ]] ||
    fail "$group, uid $uid: status $status, wrote:"$'\n'"$entries"
  [[ $out == *"$added"* && $(grep -c 'apt-get update' <<<"$calls") == 1 &&
    $calls != *"apt-get install"* ]] || fail "$group, uid $uid: said '$out', calls '$calls'"
  # Once there, it is not added again.
  run "$uid" "$with_sudo" "$group"
  [[ $status == 0 && -z $calls && -z $out ]] || fail "$group again: calls '$calls', out '$out'"
done
# Without sudo it says what it would add, and fails.
rm -f "$added"
run 1000 false cross
[[ $status != 0 && -z $calls && ! -e $added && $err == *"$added"*"URIs: http://mirror.example/debian/"* ]] ||
  fail "deb-src without sudo: status $status, err '$err'"
# Only other archives: nothing to mirror, said so.
rm "$apt_etc/sources.list.d/debian.sources"
echo 'deb http://vendor.example/other stable main' >"$apt_etc/sources.list"
run 0 false cross
[[ $status != 0 && -z $calls && ! -e $added && $err == *"deb-src"* ]] ||
  fail "no Debian archive: status $status, err '$err'"

# Usage errors.
for arguments in "" "tests" "build nonsense" "--list"; do
  run 0 false $arguments
  [[ $status == 2 && $err == usage:* && -z $calls ]] ||
    fail "arguments '$arguments': status $status, err '$err'"
done

# The README's Building section names every package.
building=$(awk '/^## / { inside = ($0 == "## Building") } inside' "$source_dir/README.md")
for package in "${ci[@]}"; do
  grep -qF "\`$package\`" <<<"$building" || fail "README's Building section lacks \`$package\`"
done

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "install-deps: all checks passed"
