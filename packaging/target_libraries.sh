#!/usr/bin/env bash
# Unpacks Debian's packages of the decoders' static libraries for another
# architecture into a directory of their own, for a cross build to link:
#
#   packaging/target_libraries.sh ARCH ROOT
#
# ARCH is a Debian architecture (arm64, s390x); ROOT gets usr/include,
# usr/lib/TRIPLET and usr/share/doc/PACKAGE/copyright of zlib1g-dev,
# libzstd-dev, liblzma-dev and libbz2-dev for ARCH, and ROOT/owners, one
# line per file unpacked: its path under ROOT and the package it came from.
# The toolchain files of the cross builds look in ROOT when configured with
# -DQUARN_TARGET_ROOT=ROOT, and in no directory of the host's.
#
# apt fetches the packages from the host's sources, which must list ARCH
# (as root: dpkg --add-architecture ARCH && apt-get update). They are
# unpacked, not installed: dpkg installs a foreign library only at the very
# version that the host has of it, so an install upgrades the host's C
# library and more whenever the host is behind its mirror, and cannot be
# made at all where the mirror has no security updates for ARCH.
set -euo pipefail

fail() { echo "target_libraries.sh: $*" >&2; exit 1; }

[ $# -eq 2 ] || { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2; exit 2; }
arch=$1
root=$2
packages=(zlib1g-dev libzstd-dev liblzma-dev libbz2-dev)

# The list taken whole: under pipefail, dpkg writing its next line after
# grep -q has stopped reading would fail the check.
grep -qx "$arch" <<<"$(dpkg --print-foreign-architectures)" ||
  fail "dpkg does not know $arch; as root: dpkg --add-architecture $arch && apt-get update"
mkdir -p "$root"
root=$(cd "$root" && pwd)
downloads=$root/.debs
rm -rf "$downloads"
mkdir "$downloads"
unpack() {  # PACKAGE...
  # apt-get download writes to the working directory; as root it warns that
  # its sandbox user cannot write there, which is no failure.
  (cd "$downloads" && apt-get download "${@/%/:$arch}") >"$downloads.log" 2>&1 ||
    { cat "$downloads.log"; fail "apt cannot fetch the $arch packages $*; as root: apt-get update"; }
  local package deb
  for package in "$@"; do
    deb=$(ls "$downloads/${package}_"*"_$arch.deb")
    dpkg-deb -X "$deb" "$root" | sed -n "s|^\./\(.*[^/]\)\$|\1 $package|p" >>"$root/owners"
  done
}
: >"$root/owners"
unpack "${packages[@]}"
# A -dev package may keep its notice in the library's own package, its
# documentation directory a link to that one's (libbz2-dev to libbz2-1.0).
notices=()
for package in "${packages[@]}"; do
  [ -f "$root/usr/share/doc/$package/copyright" ] && continue
  [ -L "$root/usr/share/doc/$package" ] ||
    fail "$package for $arch carries no copyright file"
  notices+=("$(basename "$(readlink "$root/usr/share/doc/$package")")")
done
[ ${#notices[@]} -eq 0 ] || unpack "${notices[@]}"
for package in "${packages[@]}"; do
  [ -f "$root/usr/share/doc/$package/copyright" ] ||
    fail "$package for $arch carries no copyright file"
done
rm -rf "$downloads" "$downloads.log"
