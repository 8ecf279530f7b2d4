#!/usr/bin/env bash
# Fails when one of the programs given would load a shared libssh: the programs carry the
# library built for them inside, so no other libssh on the machine can take its place.
set -euo pipefail
for program in "$@"; do
  if ldd "$program" | grep libssh; then
    echo "$program loads a shared libssh" >&2
    exit 1
  fi
done
