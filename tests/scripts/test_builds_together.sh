#!/usr/bin/env bash
# Two scripts/build.sh started together in one fresh build folder, as scripts/run.sh and
# scripts/test.sh do in a fresh clone: one waits for the other and says so, and both succeed.
# Usage: test_builds_together.sh <source folder of the project>
set -euo pipefail
source_dir="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
build="$tmp/build"
pids=()
for run in 1 2; do
  "$source_dir/scripts/build.sh" "$build" platform_base >"$tmp/output-$run" 2>&1 &
  pids+=($!)
done
failures=0
for run in 1 2; do
  if ! wait "${pids[run - 1]}"; then
    failures=$((failures + 1))
    echo "FAIL: build $run stopped:" >&2
    sed 's/^/  | /' "$tmp/output-$run" >&2
  fi
done
waited="$(grep -lx "Waiting for another build in $build" "$tmp/output-1" "$tmp/output-2" | wc -l)"
if [ "$waited" != 1 ]; then
  failures=$((failures + 1))
  echo "FAIL: $waited of the two builds said that they waited, not one" >&2
fi
[ -f "$build/platform/base/libplatform_base.a" ] || { failures=$((failures + 1)); echo "FAIL: no library built" >&2; }
echo "2 builds together: $failures failures"
[ "$failures" = 0 ]
