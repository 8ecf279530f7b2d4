#!/usr/bin/env bash
# Creates a demo certificate store for the SFTP server: a self-signed certificate with the
# subject CN=QVSFTPServer and its RSA key in the PKCS #12 file "QVSFTPServer.pfx", protected by
# the server's default store password. The server program reads the file but never creates it.
#
#   scripts/make-demo-cert.sh [data-folder]
#
# data-folder defaults to the server's data folder, Quorvel/QVSFTPServer below the documents
# folder the desktop names (XDG_DOCUMENTS_DIR, else ~/Documents). An existing store is kept.
# Other scripts may source this file for documents_folder, server_data_folder and make_demo_cert.
set -euo pipefail

store_password="quillet"

documents_folder() {
  local dirs="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs" line value
  if [ -f "$dirs" ]; then
    line="$(grep -E '^XDG_DOCUMENTS_DIR=' "$dirs" | tail -n 1 || true)"
    if [ -n "$line" ]; then
      value="${line#XDG_DOCUMENTS_DIR=}"
      value="${value%\"}"
      value="${value#\"}"
      value="${value//\$HOME/$HOME}"
      if [ -n "$value" ] && [ "$value" != "$HOME" ] && [ "$value" != "$HOME/" ]; then
        echo "$value"
        return
      fi
    fi
  fi
  echo "$HOME/Documents"
}

# The server's data folder.
server_data_folder() {
  echo "$(documents_folder)/Quorvel/QVSFTPServer"
}

# Creates the store in the given folder (default: the server's data folder) unless one is there.
make_demo_cert() {
  local folder="${1:-$(server_data_folder)}"
  local store="$folder/QVSFTPServer.pfx" work
  if [ -e "$store" ]; then
    echo "Certificate store already present: $store"
    return 0
  fi
  mkdir -p "$folder"
  work="$(mktemp -d)"
  (
    trap 'rm -rf "$work"' EXIT
    umask 077
    openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 -subj "/CN=QVSFTPServer" \
      -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    openssl pkcs12 -export -name QVSFTPServer -inkey "$work/key.pem" -in "$work/cert.pem" \
      -passout "pass:$store_password" -out "$work/QVSFTPServer.pfx"
    mv "$work/QVSFTPServer.pfx" "$store"
  )
  echo "Created the demo certificate store $store"
}

# Run as a program (not sourced by another script): make the store.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  make_demo_cert "$@"
fi
