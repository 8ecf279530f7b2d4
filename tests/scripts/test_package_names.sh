#!/usr/bin/env bash
# Checks the names in scripts/packages.txt, which scripts/install-deps.sh hands to one
# apt-get install: one unknown name stops the whole install.
# - Each is a package of this machine's Debian release, installed here (install-deps.sh ran).
# - None carries a toolchain's version in its name (libclang-rt-14-dev, fp-utils-3.2.2): such a
#   package exists in one release only, while Debian 12 builds the programs and the libssh the
#   project pins comes from Debian 13. The unversioned name (libclang-rt-dev, fp-utils) depends
#   on the release's own version in each.
# Usage: test_package_names.sh <packages.txt>
set -euo pipefail
mapfile -t names < <(grep -v -E '^\s*(#|$)' "$1")
[ ${#names[@]} -gt 0 ] || { echo "FAIL: $1 names no package" >&2; exit 1; }
failures=0
for name in "${names[@]}"; do
  problems=()
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    problems+=("not an installed package of this release")
  fi
  if grep -Eq -- '-[0-9]+(\.[0-9]+)*(-dev)?$' <<<"$name"; then
    problems+=("a version in the name: it exists in one Debian release only")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s: %s\n' "$name" "${problems[*]}" >&2
  fi
done
echo "${#names[@]} package names checked, $failures failed"
[ "$failures" = 0 ]
