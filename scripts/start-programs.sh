#!/usr/bin/env bash
# Starts the SFTP server and the PC program built in the folder $1; the run lasts as long as the
# PC program, and the server stops with it.
#
# Without a display the programs run on a virtual one (xvfb-run), which has no window manager to
# move windows with: the server's window goes to the top left corner and the PC program's to the
# bottom right one (Qt's -geometry), so that both can be seen. The line printed first names the
# display and its X authority file, which x11vnc needs to show it to a VNC viewer. xvfb-run runs
# in a session of its own, so Ctrl+C reaches this script alone: it ends the programs, and
# xvfb-run then stops the display and removes its folder as at every other end of the run.
set -euo pipefail
bin="$1"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/QVSFTPServer" &
  server=$!
  "$bin/TallyfoxPC" || true
  kill "$server" 2>/dev/null || true
  exit 0
fi

echo "No display found: starting the programs on a virtual display (xvfb-run)."
control="$(mktemp -d)"
trap 'rm -rf "$control"' EXIT
setsid xvfb-run -a bash -c '
  echo "Virtual display $DISPLAY; to watch it: x11vnc -display $DISPLAY -auth $XAUTHORITY -localhost -noipv6 -forever -nopw"
  "$1/QVSFTPServer" -geometry +0+0 &
  server=$!
  "$1/TallyfoxPC" -geometry -0-0 &
  pc=$!
  trap "kill \$pc \$server 2>/dev/null" TERM
  echo $$ > "$2"
  wait $pc || true
  kill $server 2>/dev/null || true
  wait' _ "$bin" "$control/programs" &
run=$!

stopping=""
stop_programs() {
  if [ -s "$control/programs" ]; then kill -TERM "$(cat "$control/programs")" 2>/dev/null || true; fi
}
trap 'stopping=1; stop_programs' INT TERM
while kill -0 "$run" 2>/dev/null; do
  if [ -z "$stopping" ]; then
    wait "$run" || true
  else
    # Ctrl+C before the programs had started: they are ended as soon as they have.
    stop_programs
    sleep 0.2
  fi
done
