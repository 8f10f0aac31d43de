#!/usr/bin/env bash
# tools/install-deps against stand-ins for dpkg-query, id, apt-get and sudo:
# what it installs, as whom, what it says without sudo, and that the README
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
for tool in grep env; do ln -s "$(command -v "$tool")" "$fake/$tool"; done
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

# Runs the script with the stand-ins only: $1 the uid, $2 whether sudo is
# there, then the script's arguments. Sets out, err, status and calls.
run() {
  local uid=$1 with_sudo=$2
  shift 2
  if $with_sudo; then ln -sf "$scratch/sudo" "$fake/sudo"; else rm -f "$fake/sudo"; fi
  rm -f "$scratch/calls"
  touch "$scratch/calls"
  status=0
  PATH=$fake SCRATCH=$scratch FAKE_UID=$uid DEBIAN_FRONTEND= "$BASH" "$script" "$@" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(<"$scratch/out")
  err=$(<"$scratch/err")
  calls=$(<"$scratch/calls")
}

# The groups nest, and each adds packages of its own.
mapfile -t build < <("$script" --list build)
mapfile -t test < <("$script" --list test)
mapfile -t ci < <("$script" --list ci)
[[ ${#build[@]} -gt 0 && ${#test[@]} -gt ${#build[@]} && ${#ci[@]} -gt ${#test[@]} ]] ||
  fail "groups: ${#build[@]} build, ${#test[@]} test, ${#ci[@]} ci packages"
[[ "${test[*]:0:${#build[@]}}" == "${build[*]}" ]] || fail "test does not begin with build"
[[ "${ci[*]:0:${#test[@]}}" == "${test[*]}" ]] || fail "ci does not begin with test"
[[ $("$script" --list test build) == $("$script" --list test) ]] || fail "test build is not test"
[[ $(printf '%s\n' "${ci[@]}" | sort | uniq -d) == "" ]] || fail "a package is listed twice"
for package in cmake g++ libicu-dev rapidjson-dev libcli11-dev libsqlite3-dev; do
  [[ " ${build[*]} " == *" $package "* ]] || fail "build lacks $package"
done
[[ " ${build[*]} " != *" libgtest-dev "* ]] || fail "build needs the test library"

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
