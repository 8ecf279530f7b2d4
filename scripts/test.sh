#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test.
# With TALLYFOX_CI=1 (set by .ci/run) a compiler warning fails the build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
strict="${TALLYFOX_CI:-0}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"

# The SFTP server's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
werror=OFF
if [ "$strict" = 1 ]; then werror=ON; fi
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYFOX_SANITIZE=ON \
  -DTALLYFOX_WERROR="$werror" >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)" --target tests-sftp-server QVSFTPServer
ctest --test-dir "$root/build-asan" -L sftp-server --output-on-failure
