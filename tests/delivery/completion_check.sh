#!/usr/bin/env bash
# The bash completion of tavo-ptz, driven through bash-completion's own
# functions as an interactive shell drives it, against the tool's own help:
# the subcommands `tavo-ptz --help` lists, the options of each
# `tavo-ptz SUBCOMMAND --help`, and the request words `tavo-ptz send --help`
# lists. A word added to or dropped from the tool and not the completion
# (or the other way round) fails here.
# usage: completion_check.sh TAVO_PTZ COMPLETION_FILE
set -uo pipefail
tool=$1 completion=$2
fail() { echo "FAIL: $*"; exit 1; }
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || fail "no $bash_completion (the bash-completion package; scripts/setup.sh installs it)"
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$completion"
registered=$(complete -p tavo-ptz 2>/dev/null) || fail "$completion registers no completion for tavo-ptz"
[[ $registered =~ -F\ ([^ ]+) ]] || fail "tavo-ptz's completion is not a function: $registered"
function=${BASH_REMATCH[1]}

# The words offered for the last word of a command line, sorted, one a line.
offered() {
  local line=$1
  local -a COMP_WORDS=()
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  local COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  "$function" tavo-ptz "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u
}
words() { tr ' ' '\n' <<<"$*" | sed '/^$/d' | sort -u; }
same() { # WHAT EXPECTED GOT
  [ "$2" = "$3" ] || fail "$1: the tool has [$(paste -sd' ' <<<"$2")], the completion offers [$(paste -sd' ' <<<"$3")]"
  echo "same: $1: $(paste -sd' ' <<<"$2")"
}
help_of() { "$tool" "$@" --help 2>&1 || fail "$tool $* --help failed"; }

# Subcommands, and the tool's own options.
top=$(help_of)
subcommands=$(sed -n '/^Subcommands:/,/^$/p' <<<"$top" | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | sort -u)
[ -n "$subcommands" ] || fail "no subcommands in $tool --help"
same "subcommands" "$subcommands" "$(offered 'tavo-ptz ' | grep -v '^-')"
options=$( (sed -n '/^Options:/,/^$/p' <<<"$top" | grep -E '^\s+-' | grep -oE '(^|,| )--[a-z-]+' | sed 's/^[, ]//'; "$tool" --version >/dev/null && echo --version) | sort -u)
same "the tool's options" "$options" "$(offered 'tavo-ptz -')"

# Each subcommand's options (--module is the tool's, taken anywhere).
for sub in $subcommands; do
  want=$( (help_of "$sub" | sed -n '/^Options:/,/^$/p' | grep -E '^\s+-' | grep -oE '(^|,| )--[a-z-]+' | sed 's/^[, ]//'; echo --module) | sort -u)
  same "$sub's options" "$want" "$(offered "tavo-ptz $sub -")"
done

# Request words: the first word of each request in send's help, then the
# words that may follow it ("zoom in|out", "preset save|go").
requests=$(help_of send | sed -n '/^Requests:/,/^[^ ]/p' | grep '^  ')
[ -n "$requests" ] || fail "no Requests: section in $tool send --help"
pairs=$(sed 's/ | /\n  /g' <<<"$requests" | awk '
  $1 ~ /^[a-z][a-z-]*$/ {
    second = ($2 ~ /^[a-z][a-z-]*$/) ? $2 : ""
    print $1, second
  }' | sort -u)
first=$(cut -d' ' -f1 <<<"$pairs" | sort -u)
host='tavo-ptz send --port /dev/ttyS1 --address 1'
same "request words" "$first" "$(offered "$host ")"
same "request words after a request" "$first" "$(offered "$host stop ")"
for word in $first; do
  following=$(awk -v w="$word" '$1 == w && $2 != "" { print $2 }' <<<"$pairs" | sort -u)
  [ -n "$following" ] || continue
  same "words after $word" "$following" "$(offered "$host $word ")"
done
# A move takes --for, as the help says.
if grep -qE '^  move [A-Z]+ --for' <<<"$requests"; then
  offered "$host move left " | grep -qx -- --for || fail "--for is not offered after a move"
  echo "same: --for after a move"
fi

# Files where the tool takes one.
cd "$(mktemp -d /tmp/tavo-completion-XXXXXX)" || fail "no temporary directory"
touch camera.jsonl requests.txt
same "--log FILE" "camera.jsonl" "$(offered 'tavo-ptz camera --log cam')"
same "run FILE" "requests.txt" "$(offered 'tavo-ptz run --port /dev/ttyS1 --address 1 req')"
cd / && rm -rf "$OLDPWD"
