#!/usr/bin/env bash
# Holds the manual page to what the program really does: its SYNOPSIS is the
# usage line that quarn prints, its EXIT STATUS lists exactly the statuses
# that quarn ends with, each for the situation the page names, its OUTPUT
# example is what quarn writes for the example log, so is the example of
# its AREA LIST FILE, its wrong sum from a log of another prefix width is the
# one quarn gives, its EXAMPLES give the README's recipes in the same words
# (and those give the right sums under /bin/sh), and its script example,
# run by /bin/sh, reports the real status.
#
# Usage: check_man_page.sh QUARN_BINARY MAN_PAGE [README]
# README defaults to the README.md beside the page's directory.
# Like the end-to-end tests, quarn runs through the command in
# QUARN_E2E_WRAPPER when it is set (an emulator such as qemu-aarch64, or
# valgrind), split into words.
# Exits 77 (a skip for CTest) when groff is missing: the page is checked as a
# reader sees it, rendered.
set -u

# Absolute, since the checks run in a scratch directory.
quarn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
recipes_check=$(cd "$(dirname "${BASH_SOURCE[0]}")/../recipes" && pwd)/check_recipes.sh
page=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
readme=${3:-$(dirname "$page")/../README.md}
readme=$(cd "$(dirname "$readme")" && pwd)/$(basename "$readme")
skipped=77
read -r -a wrapper <<<"${QUARN_E2E_WRAPPER:-}"
run_quarn() { "${wrapper[@]}" "$quarn" "$@"; }

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed, so $page cannot be rendered"
  exit "$skipped"
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
pass() { printf 'ok   %s\n' "$*"; }
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }

# Plain text, no overstrike, and lines too long to wrap.
if ! LC_ALL=C groff -man -Tascii -P-cbou -rLL=300n "$page" >page.txt 2>groff.err ||
   [ -s groff.err ]; then
  cat groff.err
  echo "FAIL groff cannot render $page cleanly"
  exit 1
fi

# The body of the section whose heading is $1: up to the next line that
# starts in the first column (a heading or the page footer).
section() {
  awk -v title="$1" '/^[^ ]/ { inside = ($0 == title); next } inside' page.txt
}

# --- SYNOPSIS against the usage message --------------------------------------

synopsis=$(section SYNOPSIS | sed 's/^ *//; /^$/d' | tr -s ' ' | paste -sd ' ' -)
run_quarn -h >usage.out 2>usage.err
# The usage message is the banner, a line feed, a carriage return and the
# usage line; build it from the page and compare byte for byte.
printf 'Vuzoro v0.2\n\rUsage: %s\n' "$synopsis" >usage.expected
if [ -z "$synopsis" ]; then
  fail "the page has no SYNOPSIS"
elif cmp -s usage.expected usage.err; then
  pass "SYNOPSIS is the usage line: $synopsis"
else
  fail "SYNOPSIS differs from the usage line of quarn -h"
  echo "  page gives:"; od -c usage.expected | sed 's/^/    /'
  echo "  quarn -h writes:"; od -c usage.err | sed 's/^/    /'
fi

# --- EXIT STATUS against real runs -------------------------------------------

# The statuses are the tags of the section, at the tag indent of 7.
listed=$(section 'EXIT STATUS' | sed -n 's/^       \([0-9][0-9]*\)\( .*\)\{0,1\}$/\1/p')
[ -n "$listed" ] || fail "the page's EXIT STATUS lists no status"
duplicates=$(printf '%s\n' "$listed" | sort | uniq -d)
[ -z "$duplicates" ] || fail "EXIT STATUS lists a status twice: $duplicates"

printf '000001 5 new messages in ALPHA\n000002 7 new messages in BETA\n' >good.log
printf 'ALPHA\n' >areas.txt
printf '\n \t\n\n' >blank-areas.txt
mkdir a-directory

# Each situation that the page gives for a status: the status, what the page
# says, where standard output goes, and the arguments.
cases=(
  "0|the report was written (a good log)|-|good.log"
  "0|the report was written (with an area list)|-|good.log -aareas.txt -t"
  "1|the log file cannot be opened (missing)|-|missing.log"
  "1|the log file cannot be read (a directory)|-|a-directory"
  "1|the report cannot be written|/dev/full|good.log"
  "2|the usage message was asked for|-|-h"
  "2|a command-line error (unknown option)|-|good.log -x"
  "2|a command-line error (two log files)|-|good.log good.log"
  "2|a command-line error (-a with no name)|-|good.log -a"
  "3|the area list file cannot be opened (missing)|-|good.log -amissing.txt"
  "3|the area list file cannot be read (a directory)|-|good.log -aa-directory"
  "3|the area list file names no area|-|good.log -ablank-areas.txt"
)

is_listed() { printf '%s\n' "$listed" | grep -qx "$1"; }

covered=""
for entry in "${cases[@]}"; do
  IFS='|' read -r want what out args <<<"$entry"
  [ "$out" = - ] && out=run.out
  if [ "$out" = /dev/full ] && [ ! -w /dev/full ]; then
    echo "skip $what: no /dev/full here"
    continue
  fi
  covered="$covered $want"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  run_quarn $args >"$out" 2>run.err
  got=$?
  if ! is_listed "$want"; then
    fail "quarn ends with $want when $what, but the page does not list $want"
  elif [ "$got" -ne "$want" ]; then
    fail "the page gives $want when $what; quarn $args ended with $got"
    sed 's/^/  stderr: /' run.err
  else
    pass "status $want when $what"
  fi
done

for status in $listed; do
  case " $covered " in
    *" $status "*) ;;
    *) fail "the page lists status $status, which quarn gives for none of its situations" ;;
  esac
done

# --- the OUTPUT example -------------------------------------------------------

# The example log is the block after "For the log"; the report of
# "quarn mail.log -t" follows "... -t writes" and ends before "and ...".
output=$(section OUTPUT)
block() {  # the indented lines between paragraph $1 and paragraph $2 of OUTPUT
  block_of "$output" "$@"
}
block_of() {  # the same in the text $1
  printf '%s\n' "$1" | awk -v from="$2" -v to="$3" '
    index($0, to) == 8 { inside = 0 }
    inside { lines[n++] = $0 }
    index($0, from) == 8 { inside = 1 }
    END {
      first = 0; last = n - 1
      while (first <= last && lines[first] == "") first++
      while (last >= first && lines[last] == "") last--
      for (i = first; i <= last; i++) print substr(lines[i], 8)
    }'
}
block 'For the log' 'quarn mail.log -t writes' >mail.log
block 'quarn mail.log -t writes' 'and quarn mail.log -r -t writes' >example.expected
block 'and quarn mail.log -r -t writes' 'EXIT STATUS' >example-right.expected
if [ ! -s mail.log ] || [ ! -s example.expected ] || [ ! -s example-right.expected ]; then
  fail "the OUTPUT section has no example log and reports"
else
  run_quarn mail.log -t >example.out 2>&1
  if cmp -s example.expected example.out; then
    pass "the dotted example is what quarn writes"
  else
    fail "the dotted example differs from what quarn writes"
    diff example.expected example.out | sed 's/^/  /'
  fi
  run_quarn mail.log -r -t >example-right.out 2>&1
  if cmp -s example-right.expected example-right.out; then
    pass "the right-aligned example is what quarn writes"
  else
    fail "the right-aligned example differs from what quarn writes"
    diff example-right.expected example-right.out | sed 's/^/  /'
  fi
fi

# --- the example of a prefix of another width ---------------------------------

# Two lines with a four-character prefix, after the paragraph that begins
# "The count is read from the seventh"; the page names the sum quarn reports.
description=$(section DESCRIPTION)
block_of "$description" 'The count is read from the seventh' 'quarn' >prefix.log
claimed=$(printf '%s\n' "$description" | tr -s ' ' |
  sed -n 's/.*quarn reports \([0-9][0-9]*\) messages for \([^ ,]*\),.*/\1 \2/p')
if [ ! -s prefix.log ] || [ -z "$claimed" ]; then
  fail "DESCRIPTION has no example of a prefix of another width"
else
  read -r sum area <<<"$claimed"
  run_quarn prefix.log -t >prefix.out 2>&1
  if grep -qx "Total $sum messages in 1 areas" prefix.out && grep -q "^$area\.* $sum\$" prefix.out; then
    pass "the example of a prefix of another width sums to $sum, as the page says"
  else
    fail "the page says quarn reports $sum for its example of another prefix width; it writes:"
    sed 's/^/  /' prefix.out
  fi
fi

# --- the example of the AREA LIST FILE ----------------------------------------

area_section=$(section 'AREA LIST FILE')
block_of "$area_section" 'With the area list file areas.txt' 'and the log day.log' >areas.txt
block_of "$area_section" 'and the log day.log' 'quarn day.log -t -aareas.txt' >day.log
block_of "$area_section" 'quarn day.log -t -aareas.txt' 'no such paragraph' >day.expected
if [ ! -s areas.txt ] || [ ! -s day.log ] || [ ! -s day.expected ]; then
  fail "AREA LIST FILE has no example of a list, a log and its report"
else
  run_quarn day.log -t -aareas.txt >day.out 2>&1
  if cmp -s day.expected day.out; then
    pass "the example of AREA LIST FILE is what quarn writes"
  else
    fail "the example of AREA LIST FILE differs from what quarn writes"
    diff day.expected day.out | sed 's/^/  /'
  fi
fi

# --- the recipes of EXAMPLES ----------------------------------------------------

if bash "$recipes_check" "$quarn" "$readme" page.txt >recipes.out 2>&1; then
  sed 's/^ok   /ok   EXAMPLES: /' recipes.out
else
  fail "the recipes of EXAMPLES are not the README's, or do not give the sums:"
  sed 's/^/  /' recipes.out
fi

# --- the script example ------------------------------------------------------

# The last block of EXAMPLES, run as a script where quarn is on PATH: for a
# log that cannot be opened it reports status 1 after quarn's own line, for
# the example log of OUTPUT it reports nothing and leaves the report.
block_of "$(section EXAMPLES)" 'Use the exit status in a script' 'no such paragraph' >script.sh
mkdir script-bin script-run
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${QUARN_E2E_WRAPPER:-}" "$quarn" >script-bin/quarn
chmod +x script-bin/quarn
run_script() { (cd script-run && PATH="$work/script-bin:$PATH" /bin/sh ../script.sh >script.out 2>script.err); }
if ! grep -q 'quarn mail.log' script.sh; then
  fail "EXAMPLES has no script example that runs quarn mail.log"
else
  run_script
  if [ "$(cat script-run/script.err)" = "$(printf 'Unable to open mail.log\nno report from quarn, status 1')" ]; then
    pass "the script example reports status 1 for a log that cannot be opened"
  else
    fail "the script example, for a log that cannot be opened, writes:"
    sed 's/^/  /' script-run/script.err
  fi
  cp mail.log script-run/mail.log
  run_script
  if [ ! -s script-run/script.err ] && cmp -s example.expected script-run/report.txt; then
    pass "the script example reports nothing for a good log and keeps its report"
  else
    fail "the script example, for a good log, writes:"
    sed 's/^/  /' script-run/script.err
  fi
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
