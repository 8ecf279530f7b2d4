#!/usr/bin/env bash
# scripts/build-libssh.sh, case by case, in a copy of the project with a pin and patches of its
# own, against a small source package of libssh in a local archive (a folder apt reads through
# file:) or an archive that cannot be reached. Each case checks the script's exit status and
# words, and that the library built before stays in place, or that a new one replaced it.
# Usage: test_libssh_build.sh <source folder of the project>
set -euo pipefail
source_dir="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
project="$tmp/project"
archive="$tmp/archive"

# The source package libssh 1.0.0-1: a static library the script's cmake call builds and installs.
make_package() {
  local src="$tmp/package/libssh-1.0.0"
  mkdir -p "$src/include/libssh" "$src/debian/source" "$archive"
  cat > "$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(libssh VERSION 1.0.0 LANGUAGES C)
add_library(ssh STATIC ssh.c)
file(WRITE ${CMAKE_BINARY_DIR}/libssh.pc "prefix=${CMAKE_INSTALL_PREFIX}\nName: libssh\nDescription: test\nVersion: 1.0.0\nLibs: -L\${prefix}/lib -lssh\n")
install(TARGETS ssh)
install(FILES ${CMAKE_BINARY_DIR}/libssh.pc DESTINATION lib/pkgconfig)
install(DIRECTORY include/ DESTINATION include)
EOF
  echo 'int ssh_test(void) { return 0; }' > "$src/ssh.c"
  echo '#define MAX_BUF_SIZE 4096' > "$src/include/libssh/priv.h"
  printf 'line %s\n' 1 2 3 4 5 6 7 > "$src/notes.txt"
  tar -C "$tmp/package" -cJf "$tmp/package/libssh_1.0.0.orig.tar.xz" libssh-1.0.0
  echo '3.0 (quilt)' > "$src/debian/source/format"
  printf 'Source: libssh\nMaintainer: Test <test@localhost>\n\nPackage: libssh-4\nArchitecture: any\nDescription: test\n test\n' \
    > "$src/debian/control"
  printf 'libssh (1.0.0-1) trixie; urgency=medium\n\n  * Test.\n\n -- Test <test@localhost>  Mon, 01 Jan 2024 00:00:00 +0000\n' \
    > "$src/debian/changelog"
  (cd "$tmp/package" && dpkg-source -b libssh-1.0.0 >/dev/null 2>&1 && mv libssh_1.0.0* "$archive/")
  (cd "$archive" && dpkg-scansources . > Sources 2>/dev/null)
}

# The project's build script with a pin of the test package and a patch that fits it.
make_project() {
  mkdir -p "$project/scripts/libssh-patches"
  cp "$source_dir/scripts/build-libssh.sh" "$project/scripts/"
  printf 'version=1.0.0\nsha256=%s\nrelease=trixie\n' "$(sha256sum "$archive/libssh_1.0.0.orig.tar.xz" | cut -d' ' -f1)" \
    > "$tmp/libssh.pin"
  printf -- '--- a/include/libssh/priv.h\n+++ b/include/libssh/priv.h\n@@ -1 +1 @@\n-#define MAX_BUF_SIZE 4096\n+#define MAX_BUF_SIZE 65536\n' \
    > "$project/scripts/libssh-patches/reads.patch"
}

make_package
make_project
closed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
echo "deb-src [trusted=yes] file:$archive ./" > "$tmp/local.list"
echo "deb-src [trusted=yes] http://127.0.0.1:$closed_port/debian trixie main" > "$tmp/unreachable.list"
# The machine's own apt settings: no retries, so an unreachable archive fails at once; and, for
# the case "machine", a source list naming an unreachable Debian mirror for this machine's release.
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
printf 'Types: deb\nURIs: http://127.0.0.1:%s/debian\nSuites: %s\nComponents: main\n\n' "$closed_port" "$codename" > "$tmp/machine.sources"
printf 'Types: deb\nURIs: http://127.0.0.1:%s/debian-security\nSuites: %s-security\nComponents: main\n' "$closed_port" "$codename" >> "$tmp/machine.sources"
echo 'Acquire::Retries "0";' > "$tmp/apt.conf"
printf 'Acquire::Retries "0";\nDir::Etc::SourceList "%s";\nDir::Etc::SourceParts "/dev/null";\n' "$tmp/machine.sources" > "$tmp/machine-apt.conf"

change_none() { :; }
change_hash() { sed -i 's/^sha256=.*/sha256=0000/' "$project/scripts/libssh.pin"; }
change_version() { sed -i 's/^version=.*/version=1.1.0/' "$project/scripts/libssh.pin"; }
# Fits only with fuzz: the first line of its context is not in the file.
change_fuzzy_patch() {
  printf -- '--- a/notes.txt\n+++ b/notes.txt\n@@ -1,7 +1,7 @@\n line one\n line 2\n line 3\n-line 4\n+line four\n line 5\n line 6\n line 7\n' \
    > "$project/scripts/libssh-patches/zz-fuzzy.patch"
}
# Arguments the script does not know, and a request for its usage.
change_typo() { arguments=(--refersh); }
change_help() { arguments=(--help); }
# Another build holds the lock for a second.
change_lock() {
  exec 8>"$project/.deps/libssh.lock"
  flock 8
  (sleep 1 && flock -u 8) &
}

# Runs the script with one archive: local, unreachable, or the one the machine's apt names.
build() {
  local env=(APT_CONFIG="$tmp/apt.conf" TALLYFOX_LIBSSH_SOURCES="$tmp/$1.list")
  if [ "$1" = machine ]; then env=(APT_CONFIG="$tmp/machine-apt.conf" TALLYFOX_LIBSSH_SOURCES=); fi
  env "${env[@]}" "${@:2}" "$project/scripts/build-libssh.sh" "${arguments[@]}" 8>&- 2>&1
}

failures=0
# case | change | archive | environment | status | words (an extended regular expression) | library
cases=(
  "first build|none|local||0|^Building libssh 1.0.0-1 .* libssh 1.0.0-1 is in|new"
  "second run, no network asked|none|unreachable||0|^$|kept"
  "another build holds the lock|lock|unreachable||0|^Waiting for another build of libssh|kept"
  "archive unreachable: apt's reason|hash|unreachable||1|Debian's package archive could not be reached .*Connection refused.* The libssh built before \(1.0.0-1\) stays|kept"
  "unknown argument|typo|unreachable||2|^unknown argument: --refersh usage: scripts/build-libssh.sh \[--refresh\]$|kept"
  "usage asked for|help|unreachable||0|^usage: scripts/build-libssh.sh \[--refresh\]$|kept"
  "the machine's own mirror|hash|machine||1|127.0.0.1:[0-9]+/debian trixie InRelease.*127.0.0.1:[0-9]+/debian-security trixie-security InRelease|kept"
  "tarball with another hash|hash|local||1|libssh_1.0.0.orig.tar.xz from the archive has the SHA-256 [0-9a-f]{64}, *not the 0000|kept"
  "patch that fits only with fuzz|fuzzy_patch|local||1|scripts/libssh-patches/zz-fuzzy.patch does not apply exactly to libssh 1.0.0-1 .*FAILED|kept"
  "archive without the pinned version|version|local||1|carries libssh 1.0.0-1, not the pinned 1.1.0. *Move the pin in .*/scripts/libssh.pin|kept"
  "archive's version built anyway|version|local|TALLYFOX_LIBSSH_UNPINNED=1|0|^warning: building libssh 1.0.0-1, not the pinned 1.1.0|new"
)
built_before=""
for row in "${cases[@]}"; do
  IFS='|' read -r name change where environment status words library <<<"$row"
  cp "$tmp/libssh.pin" "$project/scripts/libssh.pin"
  rm -f "$project/scripts/libssh-patches/zz-"*
  arguments=()
  mkdir -p "$project/.deps"
  "change_$change"
  actual=0
  output="$(build "$where" ${environment:+"$environment"})" || actual=$?
  exec 8>&-
  wait
  problems=()
  [ "$actual" = "$status" ] || problems+=("exit status $actual, not $status")
  flat="$(tr '\n' ' ' <<<"$output" | sed 's/ *$//')"
  grep -Eq -- "$words" <<<"$flat" || problems+=("words do not match: $words")
  in_place="$(readlink "$project/.deps/libssh" || true)"
  [ -f "$project/.deps/libssh/lib/libssh.a" ] || problems+=("no library in place")
  if [ "$library" = kept ] && [ "$in_place" != "$built_before" ]; then problems+=("library $in_place, not $built_before"); fi
  if [ "$library" = new ] && [ "$in_place" = "$built_before" ]; then problems+=("library not replaced"); fi
  built_before="$in_place"
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: $name" >&2
    printf '  %s\n' "${problems[@]}" >&2
    sed 's/^/  | /' <<<"$output" >&2
  else
    echo "PASS: $name"
  fi
done
[ "$failures" = 0 ]
