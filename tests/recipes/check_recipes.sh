#!/usr/bin/env bash
# Runs every recipe of README.md that feeds quarn a log through standard
# input (each line of a code block that holds "quarn /dev/stdin"), word for
# word as the README prints it, under /bin/sh (dash where it is installed,
# as cron runs it), on a generated log of the shape that the recipe's
# paragraph names, and compares what it writes with a report that awk
# builds from an independent sum of the counts of the log. For the shapes
# whose prefix is not six characters wide, it checks as well that quarn on
# the log as it stands gets the sums wrong, so that the log has the shape
# that needs the recipe. Given a manual page rendered as plain text too,
# it checks that the page gives every recipe in the same words, after a
# paragraph of the same kind, and no other.
#
# Usage: check_recipes.sh QUARN_BINARY README [PAGE_TEXT]
# Like the end-to-end tests, quarn runs through QUARN_E2E_WRAPPER when it is
# set.
set -u

quarn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
page=
if [ $# -ge 3 ]; then
  page=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The recipes call quarn by name.
mkdir bin
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${QUARN_E2E_WRAPPER:-}" "$quarn" >bin/quarn
chmod +x bin/quarn
shell=$(command -v dash || echo /bin/sh)

failures=0
pass() { printf 'ok   %s\n' "$*"; }
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }

# Each recipe of a document as a line "PARAGRAPH<TAB>RECIPE": the recipe
# without its indent, the text before it since the last blank line with its
# blanks folded, so that a paragraph may wrap anywhere.
recipes_of() {
  awk '
    /quarn \/dev\/stdin/ && /^[ \t]/ {
      recipe = $0; sub(/^[ \t]+/, "", recipe)
      print paragraph "\t" recipe
      paragraph = ""; next
    }
    /^[ \t]*$/ { ended = 1; next }
    {
      if (ended) { paragraph = ""; ended = 0 }
      line = $0; gsub(/[ \t]+/, " ", line); paragraph = paragraph " " line
    }' "$1"
}

# --- the logs -----------------------------------------------------------------

# Lines of a few areas with counts of one to five digits, 0 among them, and
# between them lines without the phrase. PREFIX is an awk expression of the
# line number i that gives the prefix, its blank after it included.
generate() {  # PREFIX LINES
  awk -v lines="$2" '
    BEGIN {
      split("NET.ANNOUNCE LOCAL.CHAT STAFF.NEWS BADMAIL CAF\303\211.TALK", area, " ")
      for (i = 0; i < lines; i++) {
        prefix = '"$1"'
        if (i % 7 == 3) { print prefix "Scan: scanning inbound directory"; continue }
        count = (i * 7919) % 1000
        if (i % 11 == 5) count = 0
        if (i % 13 == 6) count = 20000 + i
        print prefix count " new messages in " area[i % 5 + 1] " from relay-0" i % 3
      }
    }'
}
syslog_prefix='sprintf("Dec %2d %02d:%02d:%02d relay-%02d tosser[%d]: ", i % 31 + 1, int(i / 60) % 24, i % 60, (i * 7) % 60, i % 3, 800 + i % 50)'
# T and a blank, with and without a fraction and a zone.
iso_prefix='sprintf("2026-12-%02d%s%02d:%02d:%02d%s ", i % 31 + 1, (i % 2 ? "T" : " "), int(i / 60) % 24, i % 60, (i * 7) % 60, (i % 4 == 3 ? ".125+01:00" : ""))'
# Two blanks before the count, the day with and without its leading zero.
day_month_prefix='sprintf((i % 3 ? "%02d" : "%d") " Dec %02d:%02d:%02d  ", i % 31 + 1, int(i / 60) % 24, i % 60, (i * 7) % 60)'
# Six digits, then seven as the number passes 999999.
sequence_prefix='sprintf("%d ", 999000 + i)'
six_prefix='sprintf("%06d ", i + 1)'

gen_syslog() { generate "$syslog_prefix" 3000 >mail.log; }
gen_iso() { generate "$iso_prefix" 3000 >mail.log; }
gen_day_month() { generate "$day_month_prefix" 3000 >mail.log; }
gen_sequence() { generate "$sequence_prefix" 3000 >mail.log; }
gen_stdin() { generate "$six_prefix" 3000 >mail.log; }
gen_compressed() { generate "$six_prefix" 3000 >mail.log && gzip -9c mail.log >mail.log.1.gz; }
gen_several() { generate "$six_prefix" 1500 >a.log && generate "$six_prefix" 1700 >b.log; }
# a.log without the line feed of its last line.
gen_unended() {
  generate "$six_prefix" 1500 | awk 'NR > 1 { printf "\n" } { printf "%s", $0 }' >a.log &&
    generate "$six_prefix" 1700 >b.log
}

# quarn's report with -t as awk makes it of the counts of the files: the
# number that stands before the phrase, summed per area, the areas in the
# order first met, each name padded with dots to two more than the longest.
expected_report() {  # FILE...
  LC_ALL=C awk '
    {
      at = index($0, " new messages in ")
      if (!at) next
      n = split(substr($0, 1, at - 1), words, " ")
      name = substr($0, at + 17); sub(/[ \t].*/, "", name)
      if (!(name in sum)) { order[++areas] = name; if (length(name) > width) width = length(name) }
      sum[name] += words[n]; total += words[n]
    }
    END {
      for (a = 1; a <= areas; a++) {
        dotted = order[a]
        while (length(dotted) < width + 2) dotted = dotted "."
        print dotted " " sum[order[a]]
      }
      print ""; print "Total " total " messages in " areas " areas"
    }' "$@"
}

# What each recipe is for: its key, the words of its paragraph, the log it
# reads, the files whose counts it must add, and whether quarn gets the
# log's sums wrong without it.
kinds=(
  "syslog|syslog-style stamp|gen_syslog|mail.log|wrong"
  "ISO 8601|ISO 8601 stamp|gen_iso|mail.log|wrong"
  "day, month, time|the day of the month, the month and the time|gen_day_month|mail.log|wrong"
  "sequence number|sequence number of more than six digits|gen_sequence|mail.log|wrong"
  "standard input|From standard input|gen_stdin|mail.log|right"
  "compressed log|A compressed log on standard input|gen_compressed|mail.log|right"
  "several logs|From several logs, read as one|gen_several|a.log b.log|right"
  "last lines ended|which ends every file's last line|gen_unended|a.log b.log|right"
)

recipes_of "$readme" >readme.recipes
[ -z "$page" ] || recipes_of "$page" >page.recipes

# The one recipe of document list $1 whose paragraph holds $2.
recipe_for() {
  awk -F '\t' -v marker="$2" 'index($1, marker) { print $2 }' "$1"
}

: >claimed
for entry in "${kinds[@]}"; do
  IFS='|' read -r kind marker generator files raw <<<"$entry"
  mapfile -t found < <(recipe_for readme.recipes "$marker")
  if [ ${#found[@]} -ne 1 ]; then
    fail "README.md has ${#found[@]} recipes after a paragraph with \"$marker\", not one"
    continue
  fi
  recipe=${found[0]}
  printf '%s\n' "$recipe" >>claimed

  rm -rf run && mkdir run
  (cd run && "$generator") || { fail "cannot generate the log for $kind"; continue; }
  # shellcheck disable=SC2086  # the file names are split on purpose
  (cd run && expected_report $files) >expected.out
  (cd run && PATH="$work/bin:$PATH" "$shell" -c "$recipe") >recipe.out 2>recipe.err
  status=$?
  if [ "$status" -eq 1 ] && grep -q '^quarn: cannot read .*: [a-z0-9]* data, and this build reads no ' recipe.err; then
    # A build without the format's decoder (the cross builds, say) says so.
    printf 'skip the recipe for %s: %s\n' "$kind" "$(cat recipe.err)"
  elif [ "$status" -ne 0 ] || [ -s recipe.err ] || ! cmp -s expected.out recipe.out; then
    fail "the recipe for $kind, under $shell, ends with $status and does not give the sums of the log: $recipe"
    sed 's/^/  stderr: /' recipe.err
    diff expected.out recipe.out | head -n 20 | sed 's/^/  /'
  else
    pass "the recipe for $kind, under $shell, gives the sums ($(tail -n 1 recipe.out)): $recipe"
  fi
  if [ "$raw" = wrong ]; then
    (cd run && "$work/bin/quarn" mail.log -t) >raw.out 2>&1
    if cmp -s expected.out raw.out; then
      fail "quarn gives the sums of the $kind log without the recipe, so the log does not show the need for it"
    fi
  fi

  if [ -n "$page" ]; then
    mapfile -t in_page < <(recipe_for page.recipes "$marker")
    if [ ${#in_page[@]} -ne 1 ]; then
      fail "the manual page has ${#in_page[@]} recipes after a paragraph with \"$marker\", not one"
    elif [ "${in_page[0]}" != "$recipe" ]; then
      fail "the manual page's recipe for $kind differs from the README's:"
      printf '  page:   %s\n  README: %s\n' "${in_page[0]}" "$recipe"
    else
      pass "the manual page gives the README's recipe for $kind"
    fi
  fi
done

# Process substitution is no POSIX shell's: such a recipe fails in cron.
for document in "$readme" ${page:+"$page"}; do
  grep -nE '^[ \t]+.*quarn[^|]*<\(' "$document" | sed 's/^/  /' >substitutions
  [ ! -s substitutions ] ||
    { fail "$document gives recipes that /bin/sh cannot run:"; cat substitutions; }
done

# A recipe that no kind above claims would go untested.
for list in readme.recipes ${page:+page.recipes}; do
  while IFS=$'\t' read -r _ recipe; do
    grep -qxF -- "$recipe" claimed ||
      fail "$list: no check for the recipe after its paragraph: $recipe"
  done <"$list"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
