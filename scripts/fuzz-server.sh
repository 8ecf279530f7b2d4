#!/usr/bin/env bash
# Builds the SFTP server's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs it, starting from the corpus in
# fuzz/corpus; a crashing input is written to build-fuzz/crash-*.
# Usage: scripts/fuzz-server.sh [seconds, default 300] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-300}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target fuzz_sftp_requests -j 4
corpus="$root/fuzz/corpus/sftp_requests"
work="$build/corpus"
mkdir -p "$corpus" "$work"
# New inputs go to the scratch corpus; afterwards only those that add coverage join the
# corpus kept in the repository.
"$build/bin/fuzz_sftp_requests" -max_total_time="$seconds" -max_len=4096 \
  -dict="$root/fuzz/sftp_requests.dict" -artifact_prefix="$build/" "$@" "$work" "$corpus"
"$build/bin/fuzz_sftp_requests" -merge=1 "$corpus" "$work" 2>&1 | tail -1
