#!/usr/bin/env bash
# Builds the SSH library the programs use into .deps/libssh (a link to .deps/libssh-<version>).
#
# The source is libssh as Debian's current stable release carries it, security updates
# included: apt fetches it with its own signature and checksum checks, from a source list of
# this script's own (the machine's apt settings are left alone). It is built with Debian's
# hardening flags and two changes for speed:
# - the socket is read 64 KiB at a time instead of 4 KiB (a poll and a read for every 4 KiB
#   took about half of the receiving side's time in a transfer);
# - the patches in scripts/libssh-patches: the HMAC algorithm is looked up once rather than
#   for every packet (the lookups took about a tenth of each side's time).
# A newer source the patches no longer fit is built without them, for its fixes.
#
# Run again, it fetches the list anew and builds only a newer version, or the same version
# when the patches or the read size changed; without a network it keeps the library built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
link="$deps/libssh"
work="$deps/libssh-source"
suite=trixie
read_size=65536
patches=("$root"/scripts/libssh-patches/*.patch)

mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$work/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $suite-security main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)"
)

# The version of the library already built, or nothing.
built_version() {
  if [ -e "$link/lib/pkgconfig/libssh.pc" ]; then cat "$link/version"; fi
}

# What the library is built from besides the source: read size and patches.
recipe="$(printf '%s\n' "$read_size" | cat - "${patches[@]}" | sha256sum | cut -c1-12)"

keep_built() {
  if [ -n "$(built_version)" ]; then
    echo "warning: $1; keeping libssh $(built_version)" >&2
    exit 0
  fi
  echo "error: $1, and no libssh is built yet" >&2
  exit 1
}

apt-get "${apt_options[@]}" -qq --error-on=any update >/dev/null 2>&1 || keep_built "could not read Debian's source list"
version=""
for candidate in $(apt-cache "${apt_options[@]}" showsrc libssh 2>/dev/null | awk '/^Version:/ { print $2 }'); do
  if [ -z "$version" ] || dpkg --compare-versions "$candidate" gt "$version"; then version="$candidate"; fi
done
[ -n "$version" ] || keep_built "Debian's source list names no libssh"
[ "$(built_version)" = "$version" ] && [ "$(cat "$link/recipe" 2>/dev/null)" = "$recipe" ] && exit 0

echo "Building libssh $version from Debian's source"
rm -rf "$work/download" "$work/src"
mkdir -p "$work/download"
(cd "$work/download" && apt-get "${apt_options[@]}" -qq source --download-only "libssh=$version" >/dev/null &&
  dpkg-source -x "libssh_${version#*:}.dsc" "$work/src" >/dev/null 2>&1) ||
  keep_built "could not fetch the source of libssh $version"

# A newer source that no longer lets the build set the read size is still built, for its fixes,
# with the small reads.
read_flag="-DMAX_BUF_SIZE=$read_size"
if ! grep -q '^#ifndef MAX_BUF_SIZE' "$work/src/include/libssh/priv.h"; then
  echo "warning: libssh $version no longer lets the build set its socket read size; building it with its own" >&2
  read_flag=""
fi

for change in "${patches[@]}"; do
  if patch -d "$work/src" -p1 --forward --batch --dry-run --silent < "$change" >/dev/null 2>&1; then
    patch -d "$work/src" -p1 --forward --batch --silent < "$change" >/dev/null
  else
    echo "warning: $(basename "$change") does not fit libssh $version; building it without" >&2
  fi
done

target="$deps/libssh-$version-$recipe"
build() {
  rm -rf "$target"
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) $read_flag" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$work/src" -B "$work/src/build" -G Ninja -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_INSTALL_PREFIX="$target" -DCMAKE_INSTALL_LIBDIR=lib \
      -DWITH_GSSAPI=OFF -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF -DWITH_ZLIB=ON >/dev/null &&
    cmake --build "$work/src/build" -j "$(nproc)" >/dev/null &&
    cmake --install "$work/src/build" >/dev/null &&
    echo "$version" > "$target/version" &&
    echo "$recipe" > "$target/recipe" &&
    # Builds find the library through the link, so a newer version replaces it under them.
    sed -i "s|$target|$link|g" "$target/lib/pkgconfig/libssh.pc"
}
if ! build; then
  rm -rf "$target"
  keep_built "libssh $version did not build"
fi

# Switch the link in one step, then drop the versions it no longer points to.
ln -sfn "$(basename "$target")" "$deps/libssh.new"
mv -T "$deps/libssh.new" "$link"
for old in "$deps"/libssh-*; do
  case "$old" in "$target" | "$work") ;; *) rm -rf "$old" ;; esac
done
rm -rf "$work/download" "$work/src"
echo "libssh $version is in $link"
