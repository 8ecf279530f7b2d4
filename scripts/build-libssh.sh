#!/usr/bin/env bash
# Builds the SSH library the programs use into .deps/libssh (a link to .deps/libssh-<version>-<recipe>),
# as a static library, so that no program can ever load another libssh in its place.
#
# The source is the libssh version pinned in scripts/libssh.pin, as Debian's release named there
# carries it, security revisions included. apt fetches it with its own signature and checksum
# checks, through the machine's own apt configuration (mirror, proxy, snapshot): the source
# list is derived from the Debian archive the machine's apt names, or read from the file
# TALLYFOX_LIBSSH_SOURCES names (deb-src lines) on a machine whose apt names none. The
# upstream tarball must have the pinned SHA-256.
#
# Every patch in scripts/libssh-patches must apply exactly (no fuzz); each says what it changes
# and why (the 64 KiB socket reads and the HMAC algorithm fetched once are each worth a large
# share of a transfer's time). Any failure stops the build with the failing tool's own words
# and keeps the library built before.
#
# The library built from the pin, the patches and this script is used as it is, without asking
# the network; --refresh asks the archive for a newer Debian revision of the pinned version.
# When the archive no longer carries the pinned version, TALLYFOX_LIBSSH_UNPINNED=1 builds the
# archive's version anyway, unchecked.
set -euo pipefail
usage="usage: scripts/build-libssh.sh [--refresh]"
refresh=""
for argument in "$@"; do
  case "$argument" in
    --refresh) refresh=1 ;;
    --help | -h) echo "$usage"; exit 0 ;;
    *) echo "unknown argument: $argument" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pin_file="$root/scripts/libssh.pin"
deps="$root/.deps"
link="$deps/libssh"
work="$deps/libssh-source"
shopt -s nullglob
patches=("$root"/scripts/libssh-patches/*.patch)

# What the library in place was built as: version (Debian's) or recipe; nothing when none is.
built() {
  if [ -e "$link/lib/pkgconfig/libssh.pc" ]; then cat "$link/$1" 2>/dev/null || true; fi
}

# Stops with a message, the tail of a tool's output when one is given, and the library kept.
stop() {
  echo "error: $1" >&2
  if [ -n "${2:-}" ]; then tail -n 20 <<<"$2" | sed 's/^/  /' >&2; fi
  if [ -n "$(built version)" ]; then echo "The libssh built before ($(built version)) stays in $link." >&2; fi
  exit 1
}

# Runs a command; when it fails, stops with the message and the command's output.
run() {
  local message="$1" output
  shift
  output="$("$@" 2>&1)" || stop "$message" "$output"
}

pin_value() {
  local value
  value="$(sed -n "s/^$1=//p" "$pin_file")"
  [ -n "$value" ] || stop "$pin_file names no $1"
  echo "$value"
}
pinned_version="$(pin_value version)"
pinned_sha256="$(pin_value sha256)"
release="$(pin_value release)"

# What a library is built from besides Debian's revision: the source, the patches and this script.
recipe_of() {
  printf '%s\n' "$1" | cat - "${BASH_SOURCE[0]}" "${patches[@]}" | sha256sum | cut -c1-12
}
recipe="$(recipe_of "$pinned_version $pinned_sha256")"
pinned=1

mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
exec 9>"$deps/libssh.lock"
if ! flock -n 9; then
  echo "Waiting for another build of libssh in $deps"
  flock 9
fi

if [ -z "$refresh" ] && [ "$(built recipe)" = "$recipe" ]; then exit 0; fi

# The Debian archive and its security archive as the machine's apt names them: the first source
# whose Release file says Origin Debian, with the label Debian or Debian-Security. Sources whose
# lists were never fetched say no Origin: then a suite named after the machine's Debian release
# counts.
machine_archives() {
  local codename=""
  if [ -r /etc/os-release ]; then codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"; fi
  { apt-get indextargets && echo && apt-get indextargets --no-release-info; } | awk -v codename="$codename" -v RS= -F '\n' '
    {
      uri = origin = label = suite = kind = ""
      for (i = 1; i <= NF; i++) {
        name = $i; sub(/: .*/, "", name); value = $i; sub(/^[^:]*: /, "", value)
        if (name == "Repo-URI") uri = value
        else if (name == "Origin") origin = value
        else if (name == "Label") label = value
        else if (name == "Release") suite = value
      }
      if (origin == "Debian" && label == "Debian") kind = "main"
      else if (origin == "Debian" && label == "Debian-Security") kind = "security"
      else if (origin == "" && codename != "" && suite == codename) kind = "main"
      else if (origin == "" && codename != "" && suite == codename "-security") kind = "security"
      if (kind != "" && !(kind in seen)) { seen[kind] = 1; print kind, uri }
    }'
}

sources="$work/sources.list"
if [ -n "${TALLYFOX_LIBSSH_SOURCES:-}" ]; then
  [ -r "$TALLYFOX_LIBSSH_SOURCES" ] || stop "cannot read TALLYFOX_LIBSSH_SOURCES ($TALLYFOX_LIBSSH_SOURCES)"
  sources="$TALLYFOX_LIBSSH_SOURCES"
else
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  main="" security=""
  while read -r kind uri; do
    if [ "$kind" = main ]; then main="$uri"; else security="$uri"; fi
  done < <(machine_archives)
  [ -n "$main" ] || stop "the machine's apt configuration names no Debian archive (apt-get indextargets);
  set TALLYFOX_LIBSSH_SOURCES to a file of deb-src lines for Debian's $release and $release-security"
  echo "deb-src [signed-by=$keyring] $main $release main" > "$sources"
  if [ -n "$security" ]; then
    echo "deb-src [signed-by=$keyring] $security $release-security main" >> "$sources"
  else
    echo "warning: the machine's apt configuration names no Debian security archive; libssh comes from $release alone" >&2
  fi
fi
apt_options=(
  -o "Dir::Etc::SourceList=$sources" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)"
)

run "Debian's package archive could not be reached (sources: $sources); apt says:" apt-get "${apt_options[@]}" -q --error-on=any update
mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc libssh 2>/dev/null |
  awk -v RS= -F '\n' '{ package = version = ""
    for (i = 1; i <= NF; i++) { if ($i ~ /^Package: /) package = substr($i, 10); if ($i ~ /^Version: /) version = substr($i, 10) }
    if (package == "libssh") print version }')
[ ${#versions[@]} -gt 0 ] || stop "the archive in $sources carries no libssh source"

upstream_of() {
  local version="${1#*:}"
  echo "${version%-*}"
}
newer() {
  [ -z "$2" ] || dpkg --compare-versions "$1" gt "$2"
}
newest="" version=""
for candidate in "${versions[@]}"; do
  if newer "$candidate" "$newest"; then newest="$candidate"; fi
  if [ "$(upstream_of "$candidate")" = "$pinned_version" ] && newer "$candidate" "$version"; then version="$candidate"; fi
done
if [ -z "$version" ]; then
  [ "${TALLYFOX_LIBSSH_UNPINNED:-}" = 1 ] || stop "Debian's $release carries libssh $newest, not the pinned $pinned_version.
  Move the pin in $pin_file (see the README), or set TALLYFOX_LIBSSH_UNPINNED=1 to build $newest unchecked."
  echo "warning: building libssh $newest, not the pinned $pinned_version; its source is not checked against $pin_file" >&2
  version="$newest"
  recipe="$(recipe_of unpinned)"
  pinned=""
fi
if [ "$(built version)" = "$version" ] && [ "$(built recipe)" = "$recipe" ]; then
  echo "libssh $version in $link is up to date"
  exit 0
fi

echo "Building libssh $version from Debian's source"
rm -rf "$work/download" "$work/src" "$work/stage"
mkdir -p "$work/download"
(cd "$work/download" && run "apt could not fetch the source of libssh $version" \
  apt-get "${apt_options[@]}" -q source --download-only "libssh=$version")
tarballs=("$work/download/libssh_$(upstream_of "$version").orig.tar."*)
[ ${#tarballs[@]} = 1 ] || stop "the source of libssh $version has no single upstream tarball libssh_$(upstream_of "$version").orig.tar.*"
if [ -n "$pinned" ]; then
  sha256="$(sha256sum "${tarballs[0]}" | cut -d' ' -f1)"
  [ "$sha256" = "$pinned_sha256" ] || stop "$(basename "${tarballs[0]}") from the archive has the SHA-256 $sha256,
  not the $pinned_sha256 that $pin_file pins"
fi
run "dpkg-source could not unpack libssh $version" dpkg-source -x "$work/download/libssh_${version#*:}.dsc" "$work/src"

for change in "${patches[@]}"; do
  run "${change#"$root/"} does not apply exactly to libssh $version" \
    patch -d "$work/src" -p1 --forward --batch --fuzz=0 -i "$change"
done

build_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$link" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DWITH_GSSAPI=OFF -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF -DWITH_ZLIB=ON
)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  run "cmake could not configure libssh $version" cmake -S "$work/src" -B "$work/src/build" "${build_options[@]}"
run "libssh $version did not build" cmake --build "$work/src/build" -j "$(nproc)"
# Installed for the link's path (builds find the library through the link), staged aside.
DESTDIR="$work/stage" run "cmake could not install libssh $version" cmake --install "$work/src/build"
staged="$work/stage$link"
echo "$version" > "$staged/version"
echo "$recipe" > "$staged/recipe"
# A static libssh brings what it calls itself (OpenSSL's libcrypto and zlib, as configured
# above) through pkg-config --static.
echo "Requires.private: libcrypto zlib" >> "$staged/lib/pkgconfig/libssh.pc"

# Put the new library in place and switch the link in one step, then drop the ones it no
# longer points to.
target="$deps/libssh-$version-$recipe"
rm -rf "$target"
mv "$staged" "$target"
ln -sfn "$(basename "$target")" "$deps/libssh.new"
mv -T "$deps/libssh.new" "$link"
for old in "$deps"/libssh-*; do
  case "$old" in "$target" | "$work") ;; *) rm -rf "$old" ;; esac
done
rm -rf "$work/download" "$work/src" "$work/stage"
echo "libssh $version is in $link"
