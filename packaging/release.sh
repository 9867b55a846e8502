#!/usr/bin/env bash
# Makes every release artefact of the committed sources (HEAD) in DIR:
#
#   quarn-VERSION.tar.gz                  the source, as git archive packs it
#   quarn-VERSION-linux-x86_64.tar.gz     a static binary each, with the
#   quarn-VERSION-linux-aarch64.tar.gz    manual page, the completions for
#                                         bash, zsh and fish, LICENSE,
#                                         CHANGELOG.md and README.md
#   quarn-VERSION-windows-x86_64.zip      quarn.exe, stripped, with LICENSE,
#                                         CHANGELOG.md, README.md and the
#                                         manual page as quarn.txt, all of
#                                         them text with CR LF line ends
#   quarn_VERSION_amd64.deb, quarn-VERSION-1.x86_64.rpm
#   SHA256SUMS                            over all of them
#
# The static Linux binaries read every compressed format, gzip through
# zlib (Debian has ISA-L as a shared library only); quarn.exe reads gzip
# alone, through zlib for mingw-w64. Each archive whose binary links a
# library statically carries that library's licence notice in
# THIRD-PARTY-NOTICES. The .deb links the libraries of Debian 12, ISA-L for
# gzip among them, and depends on them. The RPM is for the RPM systems:
# gzip through zlib, and zlib, zstd and xz linked as the libraries that all
# of them carry in their base repositories under the same names; bzip2 is
# linked statically, since its library has another name there
# (libbz2.so.1) than on Debian (libbz2.so.1.0). The aarch64 binary links
# Debian's libraries for arm64, which apt fetches: dpkg must know arm64.
#
# VERSION is the project version in CMakeLists.txt. Everything is built
# from the source tarball itself, so a release whose source does not build
# is never made. Before the sums are written, each binary is taken out of
# its artefact and run on the sample log (the aarch64 one under qemu, the
# .exe under wine), the README's install command for the binary tarballs
# is run on the x86_64 one, the .deb must pass lintian without a single tag
# and the RPM rpmlint without a finding; the zip's texts must end every line
# with CR LF, and its quarn.exe, like that of the README's build command for
# Windows, must be stripped and carry its version resource and manifest.
#
# The release is reproducible: every time in it is the commit's
# (SOURCE_DATE_EPOCH), archives list their members in name order, owned by
# root, quarn.exe carries no link time, and the manual page is rendered as
# text with nothing of the renderer's in it. With --check-reproducible the
# script makes the release a second time, in a scratch directory elsewhere,
# and fails unless the two SHA256SUMS are the same.
#
#   QUARN_PACKAGE_MAINTAINER="Your Name <you@example.org>" \
#   QUARN_PACKAGE_URL=https://... packaging/release.sh [--check-reproducible] DIR
#
# The maintainer of both packages is QUARN_PACKAGE_MAINTAINER, or else
# DEBFULLNAME and DEBEMAIL, as for the packages of a build tree; the home
# page that both packages name is QUARN_PACKAGE_URL. DIR must be new or
# empty. The script stops at the first missing tool or failed check with
# one line that says what to do; its scratch files, kept then for a look,
# are in DIR/.scratch.
set -euo pipefail

fail() { echo "release.sh: $*" >&2; exit 1; }

check_reproducible=no
if [ $# -eq 2 ] && [ "$1" = --check-reproducible ]; then
  check_reproducible=yes
  shift
fi
if [ $# -ne 1 ] || [ "${1:0:1}" = - ]; then
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2
  exit 2
fi
# The modes of the files that the archives take do not depend on the caller.
umask 022

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The x86_64 binaries are built with the host's own compiler.
[ "$(uname -s) $(uname -m)" = "Linux x86_64" ] || fail "release.sh runs on Linux on x86_64"

# --- what the release needs, all checked before anything is built -----------

need() {  # COMMAND DEBIAN_PACKAGE
  command -v "$1" >/dev/null 2>&1 ||
    fail "$1 is missing; on Debian, as root: apt-get install -y $2"
}
need git git
need cmake cmake
need make make
need g++ g++
need objcopy binutils
need gzip gzip
need zstd zstd
need xz xz-utils
need bzip2 bzip2
need zip zip
need unzip unzip
need sha256sum coreutils
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need qemu-aarch64-static qemu-user-static
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need wine "wine wine64"
need wineserver "wine wine64"
need x86_64-w64-mingw32-strip binutils-mingw-w64-x86-64
need x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
need xmllint libxml2-utils
need groff groff-base
need dpkg-shlibdeps dpkg-dev
need file file
need rpmbuild rpm
need rpm2cpio rpm
need cpio cpio
need lintian lintian
need rpmlint rpmlint
need apt-get apt
need dpkg-deb dpkg
[ -f /usr/lib/x86_64-linux-gnu/libc.a ] ||
  fail "the static C library is missing; on Debian, as root: apt-get install -y libc6-dev"
# The decoders' libraries: static ones for the static binaries and the RPM,
# shared ones for the .deb, and zlib for mingw-w64 for quarn.exe.
for package in zlib1g-dev:libz libzstd-dev:libzstd liblzma-dev:liblzma libbz2-dev:libbz2; do
  for suffix in a so; do
    [ -f "/usr/lib/x86_64-linux-gnu/${package#*:}.$suffix" ] ||
      fail "${package#*:}.$suffix is missing; on Debian, as root: apt-get install -y ${package%%:*}"
  done
done
[ -f /usr/lib/x86_64-linux-gnu/libisal.so ] ||
  fail "ISA-L is missing; on Debian, as root: apt-get install -y libisal-dev"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] ||
  fail "zlib for mingw-w64 is missing; on Debian, as root: apt-get install -y libz-mingw-w64-dev"
# Each command's output is taken whole before grep -q looks at it: under
# pipefail, a grep that stops reading early fails its pipeline when the
# writer dies of SIGPIPE.
grep -qx arm64 <<<"$(dpkg --print-foreign-architectures)" ||
  fail "the aarch64 binary links Debian's libraries for arm64; as root: dpkg --add-architecture arm64 && apt-get update"

git -C "$root" rev-parse --verify -q HEAD >/dev/null || fail "$root is not a git checkout with a commit"
maintainer=${QUARN_PACKAGE_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi
[ -n "$maintainer" ] ||
  fail "the packages need their maintainer: set QUARN_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\""
url=${QUARN_PACKAGE_URL:-}
case $url in
  https://?* | http://?*) ;;
  *) fail "the packages need the project's home page: set QUARN_PACKAGE_URL=https://..." ;;
esac
windows_toolchain=cmake/toolchain-x86_64-w64-mingw32.cmake
git -C "$root" cat-file -e "HEAD:$windows_toolchain" 2>/dev/null ||
  fail "$windows_toolchain is not committed, so quarn.exe cannot be built"

version=$(git -C "$root" show HEAD:CMakeLists.txt |
  sed -n 's/^project(quarn VERSION \([0-9][0-9.]*\) .*/\1/p')
[ -n "$version" ] || fail "CMakeLists.txt names no project version"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: note: uncommitted changes are left out: the release is made of HEAD" >&2
fi

mkdir -p "$1"
out=$(cd "$1" && pwd)
[ -z "$(ls -A "$out")" ] || fail "$out is not empty; give a new or empty directory"
scratch=$out/.scratch
mkdir "$scratch"
# A wine of its own, quiet, and without the offer to install Mono and Gecko,
# which quarn.exe needs neither of.
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
jobs=$(nproc 2>/dev/null || echo 2)
name=quarn-$version
# The commit's time on every file of the archives, so that the same commit
# gives the same bytes; cpack and rpmbuild take it from the environment.
epoch=$(git -C "$root" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH=$epoch

step() { printf '\n=== %s\n' "$*"; }

# --- the source ---------------------------------------------------------------

step "source: $name.tar.gz from $(git -C "$root" rev-parse --short HEAD)"
git -C "$root" archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$out/$name.tar.gz"
tar -xzf "$out/$name.tar.gz" -C "$scratch"
src=$scratch/$name
grep -q "^\.TH QUARN 1 [^ ]* \"quarn $version\"" "$src/man/quarn.1" ||
  fail "man/quarn.1 does not name version $version in its .TH line"

step "README command 1 in the unpacked source"
readme_build=$(awk '/^    cmake -S \. -B build && /{ sub(/^    /, ""); print; exit }' "$src/README.md")
[ -n "$readme_build" ] || fail "README.md has no build command that begins with cmake -S . -B build"
(cd "$src" && bash -c "$readme_build") >"$scratch/readme-build.log" 2>&1 ||
  { tail -n 40 "$scratch/readme-build.log"; fail "README command 1 fails in the unpacked source"; }
tail -n "$(wc -l <"$src/examples/sample.expected")" "$scratch/readme-build.log" |
  cmp -s - "$src/examples/sample.expected" ||
  fail "README command 1 in the unpacked source does not print the sample report"
echo "ok   $readme_build"

# --- the builds -------------------------------------------------------------

build() {  # DIR CMAKE_ARGUMENT...
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUARN_TESTS=OFF -DQUARN_BENCH=OFF \
    "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; fail "cannot configure $(basename "$dir")"; }
  cmake --build "$dir" -j"$jobs" --target quarn >"$dir.build.log" 2>&1 ||
    { tail -n 40 "$dir.build.log"; fail "cannot build $(basename "$dir")"; }
}

# A tarball of one directory, its files in name order, owned by root and of
# the commit's time.
tar_gz() {  # ARCHIVE PARENT DIRECTORY
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --mode=u+rwX,go+rX,go-w -C "$2" -cf - "$3" | gzip -9n >"$1"
}

# The licence notices of the decoders' libraries that the build in DIR
# linked into its binary, in THIRD-PARTY-NOTICES of STAGE: their licences
# ask a binary that carries them to carry their notices too. The build
# writes them; a build that links none has no such file.
static_notices() {  # DIR STAGE
  local option library
  rm -f "$2/THIRD-PARTY-NOTICES"
  for option in GZIP ISAL ZSTD XZ BZIP2; do
    library=$(sed -n "s/^QUARN_${option}_LIBRARY:FILEPATH=//p" "$1/CMakeCache.txt")
    case $library in *.a) ;; *) continue ;; esac
    grep -qF "linked into quarn ($(basename "$library"))" "$1/THIRD-PARTY-NOTICES" 2>/dev/null ||
      fail "$(basename "$1") links $library, and its THIRD-PARTY-NOTICES has no notice of it"
  done
  [ ! -f "$1/THIRD-PARTY-NOTICES" ] || cp "$1/THIRD-PARTY-NOTICES" "$2/"
}

# The binary, its page and its completions where an install would put them,
# beside LICENSE, CHANGELOG.md and README.md.
linux_archive() {  # ARCH CMAKE_ARGUMENT...
  local arch=$1 dir=$scratch/linux-$1 stage=$scratch/stage-linux-$1
  shift
  step "static binary for Linux on $arch"
  build "$dir" "$@"
  file "$dir/quarn" | grep -q 'statically linked' || fail "the $arch binary is not static"
  cmake --install "$dir" --strip --prefix "$stage/$name-linux-$arch" >/dev/null
  cp "$src/LICENSE" "$src/CHANGELOG.md" "$src/README.md" "$stage/$name-linux-$arch/"
  static_notices "$dir" "$stage/$name-linux-$arch"
  tar_gz "$out/$name-linux-$arch.tar.gz" "$stage" "$name-linux-$arch"
}

# Each build names every decoder in or out, so that a library missing here
# stops the release instead of leaving its format out.
every_format=(-DQUARN_GZIP=ON -DQUARN_ZSTD=ON -DQUARN_XZ=ON -DQUARN_BZIP2=ON)
linux_archive x86_64 -DCMAKE_EXE_LINKER_FLAGS=-static -DQUARN_ISAL=OFF "${every_format[@]}"
step "Debian's decoder libraries for arm64"
bash "$src/packaging/target_libraries.sh" arm64 "$scratch/target-arm64"
echo "ok   $(cut -d' ' -f2 "$scratch/target-arm64/owners" | sort -u | tr '\n' ' ')"
linux_archive aarch64 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-aarch64-linux-gnu.cmake" \
  -DQUARN_TARGET_ROOT="$scratch/target-arm64" -DQUARN_ISAL=OFF "${every_format[@]}"

# quarn.exe as a release hands it out: stripped, with its version resource
# and its manifest.
check_windows_exe() {  # EXE WHAT
  grep -q '^no symbols$' <<<"$(x86_64-w64-mingw32-objdump -t "$1")" &&
    ! grep -q ' \.debug' <<<"$(x86_64-w64-mingw32-objdump -h "$1")" ||
    fail "$2 is not stripped"
  bash "$src/packaging/windows/check_resources.sh" "$1" "$version" ||
    fail "$2 lacks its version resource or its manifest"
}

step "Windows binary for x86_64"
build "$scratch/windows-x86_64" -DCMAKE_TOOLCHAIN_FILE="$src/$windows_toolchain" \
  -DQUARN_GZIP=ON -DQUARN_ISAL=OFF -DQUARN_ZSTD=OFF -DQUARN_XZ=OFF -DQUARN_BZIP2=OFF
windows_stage=$scratch/stage-windows-x86_64/$name-windows-x86_64
mkdir -p "$windows_stage"
cmake --install "$scratch/windows-x86_64" --strip --prefix "$scratch/install-windows-x86_64" >/dev/null
cp "$scratch/install-windows-x86_64/bin/quarn.exe" "$windows_stage/"
# Where man is not, the page is read as text: rendered by groff alone, whose
# output holds only what the page says (its own date and version), in
# UTF-8 like the README, without overstrikes or hyphenation, 78 columns wide.
LC_ALL=C groff -man -Tutf8 -P-cbou -rLL=78n -rcR=1 -rHY=0 "$src/man/quarn.1" \
  >"$windows_stage/quarn.txt" 2>"$scratch/groff.err" && [ ! -s "$scratch/groff.err" ] ||
  { cat "$scratch/groff.err"; fail "groff cannot render man/quarn.1 as text"; }
cp "$src/LICENSE" "$src/CHANGELOG.md" "$src/README.md" "$windows_stage/"
static_notices "$scratch/windows-x86_64" "$windows_stage"
# Notepad before Windows 10 1809 shows a text with bare line feeds as one
# long line.
for file in $(cd "$windows_stage" && find . -type f ! -name quarn.exe); do
  sed -i 's/\r*$/\r/' "$windows_stage/$file"
done
find "$windows_stage" -exec touch -d "@$epoch" {} +
# zip keeps local times: UTC, so that the archive is the same anywhere; the
# members in name order, without the extra fields of owners and times.
(cd "$(dirname "$windows_stage")" &&
  find "$name-windows-x86_64" | LC_ALL=C sort |
  TZ=UTC zip -q -X -@ "$out/$name-windows-x86_64.zip")

step "README's build command for Windows in the unpacked source"
# The command with its continued lines joined.
readme_windows=$(awk '
  /^    cmake -S \. -B build-win / { inside = 1 }
  inside {
    line = $0; sub(/^ +/, "", line)
    if (sub(/\\$/, "", line)) { command = command line; next }
    print command line; exit
  }' "$src/README.md")
[ -n "$readme_windows" ] || fail "README.md has no build command that begins with cmake -S . -B build-win"
(cd "$src" && bash -c "$readme_windows") >"$scratch/readme-windows.log" 2>&1 ||
  { tail -n 40 "$scratch/readme-windows.log"; fail "the README's build command for Windows fails"; }
check_windows_exe "$src/build-win/quarn.exe" "the quarn.exe of the README's build command"
echo "ok   $readme_windows"

step "Debian package and RPM"
# Each of its own build: the .deb with Debian's shared libraries, ISA-L for
# gzip; the RPM with zlib for gzip and bzip2 linked statically.
deb_build=$scratch/package-deb
rpm_build=$scratch/package-rpm
build "$deb_build" -DQUARN_PACKAGE_MAINTAINER="$maintainer" -DQUARN_PACKAGE_URL="$url" \
  -DQUARN_ISAL=ON -DQUARN_GZIP=OFF -DQUARN_ZSTD=ON -DQUARN_XZ=ON -DQUARN_BZIP2=ON
build "$rpm_build" -DQUARN_PACKAGE_MAINTAINER="$maintainer" -DQUARN_PACKAGE_URL="$url" \
  -DQUARN_ISAL=OFF "${every_format[@]}" -DQUARN_BZIP2_LIBRARY=/usr/lib/x86_64-linux-gnu/libbz2.a
(cd "$deb_build" && cpack -G DEB && cd "$rpm_build" && cpack -G RPM) >"$scratch/cpack.log" 2>&1 ||
  { tail -n 40 "$scratch/cpack.log"; fail "cpack cannot make the packages"; }
deb=$(cd "$deb_build" && ls quarn_*.deb)
rpm=$(cd "$rpm_build" && ls quarn-*.rpm)
cp "$deb_build/$deb" "$rpm_build/$rpm" "$out/"
# The .deb depends on each library that it links; the RPM on those that it
# links of the RPM systems' base, and carries the notice of the one it
# links statically.
deb_depends=$(dpkg-deb -f "$out/$deb" Depends)
for package in libisal2 libzstd1 liblzma5 libbz2-1.0; do
  printf '%s\n' "$deb_depends" | grep -qE "(^|, )$package( |,|$)" ||
    fail "$deb does not depend on $package: Depends: $deb_depends"
done
rpm -qp --requires "$out/$rpm" >"$scratch/rpm-requires"
for library in libz.so.1 libzstd.so.1 liblzma.so.5; do
  grep -q "^$library()(64bit)\$" "$scratch/rpm-requires" || fail "$rpm does not require $library"
done
! grep -E '^lib(isal|bz2)\.' "$scratch/rpm-requires" ||
  fail "$rpm requires a library that the RPM systems lack or name otherwise"
grep -qx /usr/share/licenses/quarn/THIRD-PARTY-NOTICES <<<"$(rpm -qlp "$out/$rpm")" ||
  fail "$rpm links bzip2 statically and carries no THIRD-PARTY-NOTICES"
# Every tag counts, the informational and pedantic ones too. (As root,
# lintian warns about that on standard error, which is not a tag.)
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$out/$deb" \
  >"$scratch/lintian.log" 2>"$scratch/lintian.err" && [ ! -s "$scratch/lintian.log" ] ||
  { cat "$scratch/lintian.log" "$scratch/lintian.err"; fail "lintian finds fault with $deb"; }
# With the RPM systems' settings, which Debian's rpmlint lacks.
rpmlint -c "$src/packaging/rpm/rpmlint.toml" "$out/$rpm" >"$scratch/rpmlint.log" 2>&1 &&
  grep -q ' 0 errors, 0 warnings' "$scratch/rpmlint.log" ||
  { cat "$scratch/rpmlint.log"; fail "rpmlint finds fault with $rpm"; }

# --- every binary, from its artefact, on the sample log ------------------------

step "each binary on the sample log"
check=$scratch/check
mkdir "$check"
expected=$src/examples/sample.expected
# The log by a relative name, which every binary reads alike, the .exe too.
check_report() {  # WHAT EXPECTED COMMAND...
  local what=$1 want=$2
  shift 2
  (cd "$src/examples" && "$@" sample.log -t) >"$check/report" 2>"$check/stderr" ||
    { cat "$check/stderr"; fail "$what ended with a failure status on the sample log"; }
  cmp -s "$want" "$check/report" ||
    { diff "$want" "$check/report" || true; fail "$what does not print the sample report"; }
  echo "ok   $what"
}

for arch in x86_64 aarch64; do
  tar -xzf "$out/$name-linux-$arch.tar.gz" -C "$check"
  for file in bin/quarn share/man/man1/quarn.1 share/bash-completion/completions/quarn \
      share/zsh/site-functions/_quarn share/fish/vendor_completions.d/quarn.fish \
      LICENSE CHANGELOG.md README.md; do
    [ -f "$check/$name-linux-$arch/$file" ] || fail "$name-linux-$arch.tar.gz lacks $file"
  done
done
check_report "the Linux x86_64 binary" "$expected" "$check/$name-linux-x86_64/bin/quarn"

# The README's install and uninstall of a binary tarball, word for word,
# under sh, in the unpacked tarball, for a home of its own.
readme_line() {  # the README's indented line that begins with $1
  awk -v start="    $1" 'index($0, start) == 1 { sub(/^    /, ""); print; exit }' "$src/README.md"
}
tarball_install=$(readme_line 'mkdir -p "$HOME/.local" && cp -R bin share')
tarball_uninstall=$(readme_line 'find bin share -type f |')
[ -n "$tarball_install" ] && [ -n "$tarball_uninstall" ] ||
  fail "README.md has no install and uninstall command for the binary tarballs"
mkdir "$check/home"
(cd "$check/$name-linux-x86_64" && HOME=$check/home sh -c "$tarball_install") ||
  fail "the README's install command fails in $name-linux-x86_64: $tarball_install"
for file in bin/quarn share/man/man1/quarn.1 share/bash-completion/completions/quarn \
    share/zsh/site-functions/_quarn share/fish/vendor_completions.d/quarn.fish; do
  [ -f "$check/home/.local/$file" ] || fail "the README's install command did not install $file"
done
check_report "the Linux x86_64 binary as the README installs it" "$expected" \
  "$check/home/.local/bin/quarn"
(cd "$check/$name-linux-x86_64" && HOME=$check/home sh -c "$tarball_uninstall") ||
  fail "the README's uninstall command fails: $tarball_uninstall"
[ -z "$(find "$check/home" -type f)" ] ||
  fail "the README's uninstall command leaves files behind: $(find "$check/home" -type f)"
echo "ok   the README's install and uninstall of $name-linux-x86_64.tar.gz"
check_report "the Linux aarch64 binary under qemu" "$expected" \
  qemu-aarch64-static "$check/$name-linux-aarch64/bin/quarn"

unzip -q "$out/$name-windows-x86_64.zip" -d "$check"
windows_check=$check/$name-windows-x86_64
for file in quarn.exe LICENSE CHANGELOG.md README.md quarn.txt; do
  [ -f "$windows_check/$file" ] || fail "$name-windows-x86_64.zip lacks $file"
done
# Every text member ends each of its lines, the last one too, with CR LF,
# and holds no other carriage return.
crlf_text() {  # FILE
  [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 0d0a ] &&
    ! LC_ALL=C grep -q -v $'^[^\r]*\r$' "$1"
}
for file in $(cd "$windows_check" && find . -type f ! -name quarn.exe | sed 's|^\./||'); do
  crlf_text "$windows_check/$file" ||
    fail "$file in $name-windows-x86_64.zip does not end every line with CR LF"
done
# The page as groff renders it, page header and footer included, with
# nothing left of its markup.
grep -q "^QUARN(1) .* QUARN(1)"$'\r$' "$windows_check/quarn.txt" &&
  grep -q "^quarn $version .* QUARN(1)"$'\r$' "$windows_check/quarn.txt" &&
  ! grep -q '^\.\|\\f' "$windows_check/quarn.txt" ||
  fail "quarn.txt in $name-windows-x86_64.zip is no rendered manual page"
check_windows_exe "$windows_check/quarn.exe" "quarn.exe in $name-windows-x86_64.zip"
echo "ok   $name-windows-x86_64.zip: its members, CR LF texts, a stripped quarn.exe"
# Both streams are text streams on Windows: CR LF line ends.
sed 's/$/\r/' "$expected" >"$check/expected-crlf"
check_report "the Windows binary under wine" "$check/expected-crlf" \
  wine "$windows_check/quarn.exe"

dpkg-deb -x "$out/$deb" "$check/deb"
check_report "the binary of $deb" "$expected" "$check/deb/usr/bin/quarn"
mkdir "$check/rpm"
(cd "$check/rpm" && rpm2cpio "$out/$rpm" | cpio -idm --quiet)
check_report "the binary of $rpm" "$expected" "$check/rpm/usr/bin/quarn"

# Each binary reads the compressed formats that its build carries, and says
# so for the others: the sample log compressed by each format's own tool.
compressed=$check/compressed
mkdir "$compressed"
gzip -9nc "$src/examples/sample.log" >"$compressed/sample.log.gz"
zstd -q -c "$src/examples/sample.log" >"$compressed/sample.log.zst"
xz -c "$src/examples/sample.log" >"$compressed/sample.log.xz"
bzip2 -c "$src/examples/sample.log" >"$compressed/sample.log.bz2"
check_formats() {  # WHAT EXPECTED "FORMATS IT READS" COMMAND...
  local what=$1 want=$2 reads=" $3 " format suffix status
  shift 3
  for format in gzip:gz zstd:zst xz:xz bzip2:bz2; do
    suffix=${format#*:}
    format=${format%%:*}
    status=0
    (cd "$compressed" && "$@" "sample.log.$suffix" -t) >"$check/report" 2>"$check/stderr" ||
      status=$?
    case $reads in
      *" $format "*)
        [ "$status" -eq 0 ] ||
          { cat "$check/stderr"; fail "$what ends with status $status on the sample log as $format"; }
        cmp -s "$want" "$check/report" ||
          { diff "$want" "$check/report" || true; fail "$what misreads the sample log as $format"; }
        ;;
      *)
        [ "$status" -eq 1 ] && [ ! -s "$check/report" ] &&
          grep -q "this build reads no $format" "$check/stderr" ||
          { cat "$check/stderr"; fail "$what does not say that it reads no $format"; }
        ;;
    esac
  done
  echo "ok   $what reads the sample log as$reads"
}
every=(gzip zstd xz bzip2)
check_formats "the Linux x86_64 binary" "$expected" "${every[*]}" \
  "$check/$name-linux-x86_64/bin/quarn"
check_formats "the Linux aarch64 binary under qemu" "$expected" "${every[*]}" \
  qemu-aarch64-static "$check/$name-linux-aarch64/bin/quarn"
check_formats "the Windows binary under wine" "$check/expected-crlf" gzip \
  wine "$check/$name-windows-x86_64/quarn.exe"
check_formats "the binary of $deb" "$expected" "${every[*]}" "$check/deb/usr/bin/quarn"
check_formats "the binary of $rpm" "$expected" "${every[*]}" "$check/rpm/usr/bin/quarn"
for archive in "$name-linux-x86_64" "$name-linux-aarch64" "$name-windows-x86_64"; do
  [ -f "$check/$archive/THIRD-PARTY-NOTICES" ] ||
    fail "the binary of $archive links libraries statically, and it lacks THIRD-PARTY-NOTICES"
done

# --- the sums -------------------------------------------------------------------

step "SHA256SUMS"
stop_wine
rm -rf "$scratch"
(
  cd "$out"
  sha256sum "$name.tar.gz" "$name-linux-x86_64.tar.gz" "$name-linux-aarch64.tar.gz" \
    "$name-windows-x86_64.zip" "$deb" "$rpm" >SHA256SUMS
  sha256sum -c --quiet SHA256SUMS
  cat SHA256SUMS
)

# --- the same bytes a second time ----------------------------------------------

if [ "$check_reproducible" = yes ]; then
  step "reproducible: the release made a second time, elsewhere"
  again=$(mktemp -d "${TMPDIR:-/tmp}/quarn-release-again.XXXXXX")
  "${BASH_SOURCE[0]}" "$again/out" >"$again/release.log" 2>&1 ||
    { tail -n 40 "$again/release.log"; fail "the second release failed; its files are in $again"; }
  if ! diff "$out/SHA256SUMS" "$again/out/SHA256SUMS"; then
    fail "the second release differs (< this one, > the second); its files are in $again"
  fi
  rm -rf "$again"
  echo "ok   a second release, made in another directory, has the same SHA256SUMS"
fi
