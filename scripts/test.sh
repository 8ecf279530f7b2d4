#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"

# The SFTP server's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
"$root/scripts/build.sh" "$root/build-asan" -DTALLYFOX_SANITIZE=ON
ctest --test-dir "$root/build-asan" -L sftp-server --output-on-failure
