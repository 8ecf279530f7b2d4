#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"

# The SFTP server's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYFOX_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)" --target tests-sftp-server QVSFTPServer
ctest --test-dir "$root/build-asan" -L sftp-server --output-on-failure
