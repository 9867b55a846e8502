# Completes each LINE in an interactive zsh on a pseudo-terminal, with
# compinit and the completion functions of DIR in front of $fpath, the way a
# user's Tab does, and prints every match that completion adds, as it would
# stand on the command line (unquoted), one per line after the line
# "== LINE"; "<TAB>nospace" follows a match that takes no blank after it.
#
# Usage: zsh -f zsh_complete.zsh DIR LINE...
# Run in the directory whose files the lines complete.
zmodload zsh/zpty || { print -u2 "this zsh has no zsh/zpty module"; exit 77 }
dir=$1
shift

zpty completing zsh -f -i
zpty -w completing "PS1=''; PS2=''; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# compadd, wrapped: each match that a call adds, with the prefixes around it
# that the call gives (as options of compadd), and a slash after a
# directory where the call adds file names, as zsh shows them. The calls
# that only filter words (-O, -A, -D) pass through.
zpty -w completing 'compadd() {
  if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi
  local -a matches; local -A opts; local files=0 slash name match
  builtin compadd -A matches "$@"
  zparseopts -E -A opts P: p: S: s: i: I:
  (( ${@[(I)-[a-zA-Z]#f[a-zA-Z]#]} )) && files=1
  for match in $matches; do
    name=${opts[-p]}$match; slash=
    (( files )) && [[ -d ${(Q)name} ]] && slash=/
    name=$IPREFIX${opts[-i]}${opts[-P]}$name$slash${opts[-s]}
    if (( ${+opts[-S]} )) && [[ -z ${opts[-S]} ]]; then
      print -r -- "MATCH:${(Q)name}"$'"'"'\t'"'"'nospace
    else
      print -r -- "MATCH:${(Q)name}"
    fi
  done
  builtin compadd "$@"
}
capture() { print -r -- BEGIN-MATCHES; _main_complete; print -r -- END-MATCHES }
zle -C capture-complete complete-word capture
bindkey "^I" capture-complete
print READY'
# The echo of the command and its output.
zpty -r -m completing output '*READY*'
zpty -r -m completing output '*READY*'
for line in "$@"; do
  print -r -- "== $line"
  zpty -w -n completing "$line"$'\t'
  zpty -r -m completing output '*END-MATCHES*'
  print -r -- "${output//$'\r'}" | sed -n 's/^MATCH://p'
  # Ctrl-U: the next line starts on an empty one.
  zpty -w -n completing $'\x15'
done
zpty -d completing
