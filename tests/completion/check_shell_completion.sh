#!/usr/bin/env bash
# Drives quarn's zsh or fish completion through the shell itself, as a
# user's Tab does, and checks what it offers: the options, file names for
# the log, and file names attached to -a and -A. zsh runs interactively on
# a pseudo-terminal with compinit (tests/completion/zsh_complete.zsh); fish
# answers `complete -C`.
#
# Usage: check_shell_completion.sh zsh|fish COMPLETION_FILE
# Exits 77 (a skip for CTest) when the shell is not installed.
set -u

shell=$1
completion=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
driver=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/zsh_complete.zsh
skipped=77
if ! command -v "$shell" >/dev/null 2>&1; then
  echo "$shell is not installed, so its completion cannot be tried"
  exit "$skipped"
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/completion"
cd "$work/files" || exit 1
mkdir -p examples logs/old
touch examples/areas.txt examples/sample.log examples/sample.expected \
  mail.log mail.log.1 'with blank.log' logs/old/a.log

# Each case: the words typed after "quarn", and what must be offered, in any
# order and separated by ";", as it would stand on the command line; "!"
# after an offer: no blank may follow it (zsh only; fish decides that by
# itself).
cases=(
  "-|-a!;-t;-r;-D;-h"
  "-t|-t"
  "-x|"
  "mail|mail.log;mail.log.1"
  "exa|examples/"
  "examples/sample.|examples/sample.log;examples/sample.expected"
  "with|with blank.log"
  "-t -r mail.log.|mail.log.1"
  "nothing-like-this|"
  "-aexam|-aexamples/"
  "-aexamples/ar|-aexamples/areas.txt"
  "-Aexamples/ar|-Aexamples/areas.txt"
  "-aexamples/sample.|-aexamples/sample.log;-aexamples/sample.expected"
  "-alogs/|-alogs/old/"
  "mail.log -amail.log.|-amail.log.1"
  "-awith|-awith blank.log"
  "-anothing-like-this|"
)

lines=()
for entry in "${cases[@]}"; do
  lines+=("quarn ${entry%%|*}")
done

# Every line's offers, after a line "== LINE".
case $shell in
  zsh)
    # compinit loads the file from $fpath by its name, _quarn.
    cp "$completion" "$work/completion/_quarn"
    timeout 60 zsh -f "$driver" "$work/completion" "${lines[@]}" >offers.txt 2>offers.err
    ;;
  fish)
    timeout 60 fish --no-config -c '
      source $argv[1]
      for line in $argv[2..-1]
        echo "== $line"
        complete -C $line | string replace -r "\t.*" ""
      end
      true' "$completion" "${lines[@]}" >offers.txt 2>offers.err
    ;;
  *)
    echo "no driver for the shell $shell"
    exit 2
    ;;
esac
status=$?
if [ "$status" -ne 0 ] || [ -s offers.err ]; then
  echo "FAIL $shell ended with $status completing the lines:"
  sed 's/^/  /' offers.err
  exit 1
fi

failures=0
for entry in "${cases[@]}"; do
  line="quarn ${entry%%|*}"
  want_list=${entry#*|}
  got=$(awk -v line="== $line" '$0 == line { inside = 1; next } /^== / { inside = 0 } inside' offers.txt |
    LC_ALL=C sort)
  if [ "$shell" = zsh ]; then
    want=$(printf '%s' "$want_list" | tr ';' '\n' | sed 's/!$/\tnospace/' | LC_ALL=C sort)
  else
    want=$(printf '%s' "$want_list" | tr ';' '\n' | sed 's/!$//' | LC_ALL=C sort)
  fi
  if [ "$got" != "$want" ]; then
    echo "FAIL $shell: $line<TAB> offers:"
    printf '%s\n' "$got" | sed 's/^/       [/; s/$/]/'
    echo "     expected:"
    printf '%s\n' "$want" | sed 's/^/       [/; s/$/]/'
    failures=$((failures + 1))
  else
    echo "ok   $shell: $line<TAB> -> $(printf '%s' "$got" | tr '\n\t' '  ')"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
