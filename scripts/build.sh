#!/usr/bin/env bash
# Configures and builds the suite into build/ (or the folder given as $1). Further arguments
# name the targets to build (default: everything), e.g. "programs" for the three programs.
# A second build in the same folder waits for the first (scripts/lock-build-folder.sh).
# With TALLYFOX_CI=1 (set by .ci/run) a compiler warning fails the build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
# shellcheck source=lock-build-folder.sh
source "$root/scripts/lock-build-folder.sh"
lock_build_folder "$build"
werror=OFF
if [ "${TALLYFOX_CI:-0}" = 1 ]; then werror=ON; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYFOX_WERROR="$werror" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$(nproc)" --target "$@"
else
  cmake --build "$build" -j "$(nproc)"
fi
