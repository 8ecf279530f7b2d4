#!/usr/bin/env bash
# Builds an SFTP libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs it, starting from its corpus in fuzz/corpus/sftp_<target>; a
# crashing input is written to build-fuzz/crash-*.
#   requests: the server's handling of client requests (fuzz_sftp_requests)
#   replies:  the client's reading of server replies (fuzz_sftp_replies)
# Usage: scripts/fuzz-sftp.sh requests|replies [seconds, default 300] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
target="${1:-}"
case "$target" in
  requests) max_len=4096 ;;
  replies) max_len=16384 ;;
  *) echo "usage: $0 requests|replies [seconds] [libFuzzer options...]" >&2; exit 2 ;;
esac
shift
seconds="${1:-300}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "fuzz_sftp_$target" -j 4
corpus="$root/fuzz/corpus/sftp_$target"
work="$build/corpus_$target"
mkdir -p "$corpus" "$work"
options=(-max_total_time="$seconds" -max_len="$max_len" -artifact_prefix="$build/")
if [ -f "$root/fuzz/sftp_$target.dict" ]; then options+=(-dict="$root/fuzz/sftp_$target.dict"); fi
# New inputs go to the scratch corpus; afterwards only those that add coverage join the
# corpus kept in the repository.
"$build/bin/fuzz_sftp_$target" "${options[@]}" "$@" "$work" "$corpus"
"$build/bin/fuzz_sftp_$target" -merge=1 "$corpus" "$work" 2>&1 | tail -1
