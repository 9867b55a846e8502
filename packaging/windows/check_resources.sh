#!/usr/bin/env bash
# Checks that quarn.exe carries what Windows and its users read from the
# file itself: the version resource with the project version (Explorer's
# Properties, Details; PowerShell's VersionInfo), and the manifest, well
# formed, with long paths on and the versions of Windows from 7 to 11.
# wine starts an exe whatever its manifest holds, so only this tells that
# Windows would. Stripping must leave both in place, so CI checks the built
# exe and the release the one in its zip.
#
# Usage: check_resources.sh QUARN_EXE VERSION
# It reads the resources with x86_64-w64-mingw32-windres (or $WINDRES) and
# checks the XML with xmllint (libxml2-utils); it prints one line that says
# what is wrong, or what it found, and exits 1 or 0.
set -u

fail() { echo "FAIL $exe: $*"; exit 1; }

[ $# -eq 2 ] || { sed -n '2,/^set -u/{/^set -u/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2; exit 2; }
exe=$1 version=$2
windres=${WINDRES:-x86_64-w64-mingw32-windres}
case $version in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) fail "the version to look for is no MAJOR.MINOR.PATCH: $version" ;;
esac
[ -f "$exe" ] || fail "no such file"
command -v "$windres" >/dev/null || fail "$windres is missing (binutils-mingw-w64-x86-64)"
command -v xmllint >/dev/null || fail "xmllint is missing (libxml2-utils)"

dump=$("$windres" -i "$exe" -O rc 2>&1) || fail "windres cannot read its resources: $dump"

# --- the version resource -------------------------------------------------------

IFS=. read -r major minor patch <<<"$version"
numbers="$major, $minor, $patch, 0"
lines=$(sed 's/^ *//' <<<"$dump")
for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    "VALUE \"OriginalFilename\", \"quarn.exe\""; do
  grep -qxF "$line" <<<"$lines" ||
    fail "its version resource lacks $line"
done

# --- the manifest -------------------------------------------------------------

# windres shows a resource that it has no form for as quoted C strings, one
# per line: undo the quoting of the one of type 24, id 1.
manifest=$(awk '
  $0 == "1 24 /* RT_MANIFEST */" { inside = 1; next }
  inside && $0 == "END" { exit }
  inside && /^  "/ {
    line = $0
    sub(/^  "/, "", line); sub(/"$/, "", line)
    gsub(/""/, "\"", line); sub(/\\n$/, "", line)
    print line
  }' <<<"$dump")
[ -n "$manifest" ] || fail "it has no manifest (resource 1 of type 24)"
errors=$(xmllint --noout - <<<"$manifest" 2>&1) || fail "its manifest is no well-formed XML: $errors"
# Each setting as Windows looks for it: the element in its namespace.
query() {  # XPATH
  xmllint --xpath "$1" - <<<"$manifest" 2>/dev/null
}
asm1='urn:schemas-microsoft-com:asm.v1' asm3='urn:schemas-microsoft-com:asm.v3'
compat='urn:schemas-microsoft-com:compatibility.v1'
ws2016='http://schemas.microsoft.com/SMI/2016/WindowsSettings'
long_paths=$(query "string(/*[local-name()='assembly' and namespace-uri()='$asm1']
  /*[local-name()='application' and namespace-uri()='$asm3']
  /*[local-name()='windowsSettings' and namespace-uri()='$asm3']
  /*[local-name()='longPathAware' and namespace-uri()='$ws2016'])")
[ "$long_paths" = true ] || fail "its manifest does not set longPathAware to true"
level=$(query "string(/*[local-name()='assembly']
  /*[local-name()='trustInfo' and namespace-uri()='$asm3']//*[local-name()='requestedExecutionLevel']/@level)")
[ "$level" = asInvoker ] || fail "its manifest does not ask to run as invoker"
for system in "7 35138b9a-5d96-4fbd-8e2d-a2440225f93a" "8 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38" \
    "8.1 1f676c76-80e1-4239-95bb-83d0f6d0da78" "10 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"; do
  found=$(query "count(/*[local-name()='assembly']
    /*[local-name()='compatibility' and namespace-uri()='$compat']
    /*[local-name()='application' and namespace-uri()='$compat']
    /*[local-name()='supportedOS' and @Id='{${system#* }}'])")
  [ "$found" = 1 ] || fail "its manifest does not name Windows ${system%% *} as supported"
done

echo "ok   $exe: version resource $version, manifest with long paths, Windows 7 to 11"
