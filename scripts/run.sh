#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts it: the SFTP server in the tray and the
# PC program (scripts/start-programs.sh). Without a display the programs run on a virtual one
# (Xvfb), placed so that both windows can be seen; Ctrl+C ends them and the display.
#
# Before the first start it prepares what the server needs and the program never creates:
# the demo certificate store (scripts/make-demo-cert.sh) and, when the settings files do not
# exist yet, a free port (2222 or the next free one above it) in both programs' settings, since
# port 22 needs root rights and is often taken by the system's own sshd.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=make-demo-cert.sh
source "$root/scripts/make-demo-cert.sh"

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

first_free_port() {
  local port=2222
  while port_in_use "$port"; do port=$((port + 1)); done
  echo "$port"
}

# The value of a key in section GENERAL of an INI file, or nothing.
ini_value() {
  awk -v key="$2" -F '=' '
    /^\[/ { in_general = (tolower($0) ~ /^\[general\][ \t\r]*$/) }
    in_general && tolower($1) == tolower(key) { sub(/^[^=]*=/, ""); sub(/\r$/, ""); print; exit }
  ' "$1"
}

write_settings() {  # file key value
  mkdir -p "$(dirname "$1")"
  # Settings files hold passwords later on: readable by their owner only.
  (umask 077 && printf '[GENERAL]\r\n%s=%s\r\n' "$2" "$3" > "$1")
  echo "Wrote $2=$3 into $1"
}

prepare_settings() {
  local server_ini pc_ini port
  server_ini="$(server_data_folder)/QVSFTPServer.ini"
  pc_ini="$(documents_folder)/Quorvel/Tallyfox/Tallyfox.ini"
  if [ -f "$server_ini" ]; then
    port="$(ini_value "$server_ini" PortNumber)"
    port="${port:-22}"
  else
    port="$(first_free_port)"
    write_settings "$server_ini" PortNumber "$port"
  fi
  [ -f "$pc_ini" ] || write_settings "$pc_ini" FTPServerPort "$port"
  echo "The SFTP server listens on port $port."
}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" programs
bin="$root/build/bin"

make_demo_cert
prepare_settings

"$root/scripts/start-programs.sh" "$bin"
