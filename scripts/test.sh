#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test.
# With TALLYFOX_CI=1 (set by .ci/run) the run is strict: a compiler warning fails the build, and
# a test program that ran none of its tests (CTest reports it as skipped, e.g. "SFTP server
# cannot run here") fails the run, since in CI everything the tests need is installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
strict="${TALLYFOX_CI:-0}"
# shellcheck source=lock-build-folder.sh
source "$root/scripts/lock-build-folder.sh"

# ctest in the build folder $1 with the further arguments; in a strict run, skipped test
# programs fail it.
run_tests() {
  local build="$1" report="$1/Testing/results.xml"
  shift
  ctest --test-dir "$build" --output-on-failure --output-junit "$report" "$@"
  if [ "$strict" = 1 ] && grep -q '<skipped' "$report"; then
    echo "Test programs that ran none of their tests:" >&2
    grep -B1 '<skipped' "$report" | sed -n 's/.*<testcase name="\([^"]*\)".*/  \1/p' >&2
    exit 1
  fi
}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
run_tests "$root/build" -j "$(nproc)"

# The SFTP server's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer. The
# sanitizers make GCC warn falsely (e.g. -Warray-bounds on reads a loop bound keeps in range), so
# here warnings stay warnings; the build above is the one that must be free of them.
lock_build_folder "$root/build-asan"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYFOX_SANITIZE=ON \
  -DTALLYFOX_WERROR=OFF >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)" --target tests-sftp-server QVSFTPServer
run_tests "$root/build-asan" -L sftp-server
