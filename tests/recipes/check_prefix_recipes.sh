#!/usr/bin/env bash
# Runs the recipes that a document gives for logs whose lines begin with a
# prefix of another width than six characters, word for word as the
# document prints them, and checks that each gives the sums of the log:
# the report that quarn writes for the same lines with a six-character
# prefix, and a total that is the sum of the counts.
#
# Usage: check_prefix_recipes.sh QUARN_BINARY DOCUMENT
# DOCUMENT is plain text: README.md, or the manual page rendered by groff.
# A recipe is the first line that begins with "quarn <(sed " after a
# paragraph that names its kind of prefix (the table below). Like the
# end-to-end tests, quarn runs through QUARN_E2E_WRAPPER when it is set.
set -u

quarn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
document=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The recipes call quarn by name.
mkdir bin
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${QUARN_E2E_WRAPPER:-}" "$quarn" >bin/quarn
chmod +x bin/quarn

failures=0
pass() { printf 'ok   %s\n' "$*"; }
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }

# The recipe after the paragraph that contains $1, blanks folded, so that
# a paragraph may wrap anywhere.
recipe_after() {
  awk -v marker="$1" '
    /^[ \t]*quarn <\(sed / {
      if (index(paragraph, marker)) { sub(/^[ \t]+/, ""); print; exit }
      paragraph = ""; next
    }
    /^[ \t]*$/ { ended = 1; next }
    {
      if (ended) { paragraph = ""; ended = 0 }
      line = $0; gsub(/[ \t]+/, " ", line); paragraph = paragraph " " line
    }' "$document"
}

# Each kind of prefix: the words of the paragraph before its recipe, and
# the prefixes of the log lines, one per line of the log.
kinds=(
  "date and time|a time stamp of a date and a time|2026-12-19 04:00:02 |2026-12-19 04:00:03 |2026-12-20 23:59:59 "
  "one word|a prefix of one word|41 |00000042 |04:00:02 "
)
counts=(12 25 3)
areas=(NET.ANNOUNCE NET.ANNOUNCE LOCAL.CHAT)
total=$(( ${counts[0]} + ${counts[1]} + ${counts[2]} ))

for i in "${!counts[@]}"; do
  printf '%06d %s new messages in %s from relay-01\n' "$i" "${counts[$i]}" "${areas[$i]}"
done >six.log
bin/quarn six.log -t >expected.out 2>&1

for entry in "${kinds[@]}"; do
  IFS='|' read -r kind marker _ <<<"$entry"
  IFS='|' read -r -a prefixes <<<"${entry#*|*|}"
  recipe=$(recipe_after "$marker")
  if [ -z "$recipe" ]; then
    fail "$document has no recipe after a paragraph with \"$marker\""
    continue
  fi
  for i in "${!counts[@]}"; do
    printf '%s%s new messages in %s from relay-01\n' "${prefixes[$i]}" "${counts[$i]}" "${areas[$i]}"
  done >mail.log
  PATH="$work/bin:$PATH" bash -c "$recipe" >recipe.out 2>&1
  if ! grep -qx "Total $total messages in 2 areas" recipe.out || ! cmp -s expected.out recipe.out; then
    fail "the recipe for $kind ($recipe) does not give the sums of the log; it writes:"
    sed 's/^/  /' recipe.out
  else
    pass "the recipe for $kind gives the sums: $recipe"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
