#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts it: the SFTP server in the tray and the
# PC program. Without a display the programs run on a virtual one (Xvfb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
bin="$root/build/bin"
launch=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the programs on a virtual display (xvfb-run)."
  launch=(xvfb-run -a)
fi
"${launch[@]}" bash -c '"$1/QVSFTPServer" & server=$!; "$1/TallyfoxPC"; kill $server 2>/dev/null || true' _ "$bin"
