#!/usr/bin/env bash
# Drives quarn's bash completion the way readline does, through COMP_WORDS
# and COMP_CWORD, and checks what it offers: the options, file names for the
# log, and file names attached to -a and -A.
#
# Usage: check_completion.sh COMPLETION_FILE
# Needs nothing but bash: the completion uses no helper of bash-completion.
set -u

completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL cannot source $completion"; exit 1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p examples logs/old
touch examples/areas.txt examples/sample.log examples/sample.expected \
  mail.log mail.log.1 'with blank.log' logs/old/a.log

# compopt works only inside a completion that readline runs; record what
# the completion asks of readline instead.
options_asked=()
compopt() { options_asked+=("$*"); }

failures=0
# check OPTION WORD... -- OFFER...: complete the last WORD of the command
# line. OFFER is what must be offered, in any order; OPTION is the compopt
# option that must be asked for, and '' means that nospace must not be.
check() {
  local want_option=$1; shift
  local -a words=()
  while [ "$1" != -- ]; do words+=("$1"); shift; done
  shift
  COMP_WORDS=(quarn "${words[@]}")
  COMP_CWORD=${#words[@]}
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=(stale)
  options_asked=()
  complete_function=$(complete -p quarn | sed -n 's/.*-F \([^ ]*\) quarn$/\1/p')
  "$complete_function" quarn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ $# -gt 0 ] || want=
  [ ${#COMPREPLY[@]} -gt 0 ] || got=
  local label="quarn ${words[*]}<TAB>"
  if [ "$got" != "$want" ]; then
    echo "FAIL $label offers:"; printf '       [%s]\n' "${COMPREPLY[@]}"
    echo "     expected:"; printf '       [%s]\n' "$@"
    failures=$((failures + 1))
  elif [ -n "$want_option" ] && ! printf '%s\n' "${options_asked[@]}" | grep -qx -- "-o $want_option"; then
    echo "FAIL $label does not ask readline for $want_option (asked: ${options_asked[*]})"
    failures=$((failures + 1))
  elif [ -z "$want_option" ] && printf '%s\n' "${options_asked[@]}" | grep -q nospace; then
    echo "FAIL $label asks readline for nospace"
    failures=$((failures + 1))
  else
    echo "ok   $label -> ${COMPREPLY[*]}"
  fi
}

# The options, each once, lower case as the usage line gives them.
check '' - -- -a -t -r -D -h
check '' -t -- -t
check '' -x --
# The log file name: files and directories, quoted by readline.
check filenames mail -- mail.log mail.log.1
check filenames exa -- examples
check filenames examples/sample. -- examples/sample.log examples/sample.expected
check filenames with -- 'with blank.log'
check filenames -t -r mail.log. -- mail.log.1
check filenames nothing-like-this --
# The area list file, attached to the option.
check nospace -aexam -- -aexamples/
check '' -aexamples/ar -- -aexamples/areas.txt
check '' -Aexamples/ar -- -Aexamples/areas.txt
check '' -aexamples/sample. -- -aexamples/sample.log -aexamples/sample.expected
check nospace -alogs/ -- -alogs/old/
check '' mail.log -amail.log. -- -amail.log.1
check filenames -awith -- '-awith blank.log'
check '' -anothing-like-this --

# Completing a word before the last one looks at that word alone.
COMP_WORDS=(quarn exa -t)
COMP_CWORD=1
_quarn quarn exa quarn
if [ "${COMPREPLY[*]}" = examples ]; then
  echo "ok   quarn exa<TAB> -t -> examples"
else
  echo "FAIL quarn exa<TAB> -t offers: ${COMPREPLY[*]}"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
