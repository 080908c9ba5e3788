#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The bash completion of tavo-ptz asks the tool for its words (`tavo-ptz
# describe words ...`). Here bash, through bash-completion's own functions as
# an interactive shell drives it, offers what a person expects at a few
# places, the tool under test answering as tavo-ptz on the PATH.
# usage: completion_check.sh TAVO_PTZ COMPLETION_FILE
set -uo pipefail
tool=$1 completion=$2
fail() { echo "FAIL: $*"; exit 1; }

bin=$(mktemp -d /tmp/tavo-completion-bin-XXXXXX) || fail "no temporary directory"
trap 'rm -rf "$bin"' EXIT
ln -s "$(readlink -f "$tool")" "$bin/tavo-ptz"
export PATH=$bin:$PATH

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || fail "no $bash_completion (the bash-completion package; scripts/setup.sh installs it)"
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$completion"
registered=$(complete -p tavo-ptz 2>/dev/null) || fail "$completion registers no completion for tavo-ptz"
[[ $registered =~ -F\ ([^ ]+) ]] || fail "tavo-ptz's completion is not a function: $registered"
function=${BASH_REMATCH[1]}

# The words offered for the last word of a command line, sorted, on one line.
offered() {
  local line=$1
  local -a COMP_WORDS=()
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  local COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  "$function" tavo-ptz "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | paste -sd' '
}
offers() { # LINE EXPECTED
  local got
  got=$(offered "$1")
  [ "$got" = "$2" ] || fail "'$1': offers [$got], not [$2]"
  echo "same: '$1': $2"
}

host='tavo-ptz send --port /dev/ttyS1 --address 1'
offers 'tavo-ptz --' '--help --module --version'
offers 'tavo-ptz camera --l' '--line-rate --link --log'
offers 'tavo-ptz send -' '--address --help --json --module --port --site'
offers "$host zoom " 'in out'
offers "$host preset " 'go save'
offers "$host preset go " ''
offers "$host move " 'down down-left down-right left right up up-left up-right'
offers "$host move left --f" '--for'
offers "$host stop --f" ''
offers "$host move left --for " ''
offers "$host sto" 'stop'
offers "$host move left --for 1s " "$(tavo-ptz describe words requests send '' '' | tr ' ' '\n' | grep -v -- --for | sort -u | paste -sd' ')"
# What --list excludes is not offered after it; nor an option given already.
offers 'tavo-ptz pad --list -' '--help --module'
offers 'tavo-ptz send --json -' '--address --help --module --port --site'
[ "$(tavo-ptz describe words value-kind pad device)" = input-device ] || fail "pad --device completes no input device"

# Files where the tool takes one.
cd "$(mktemp -d /tmp/tavo-completion-XXXXXX)" || fail "no temporary directory"
touch camera.jsonl requests.txt libtavo_cctv.so
offers 'tavo-ptz camera --log cam' 'camera.jsonl'
offers 'tavo-ptz camera --log=cam' 'camera.jsonl'
offers 'tavo-ptz camera --link cam' 'camera.jsonl'
offers 'tavo-ptz --module libt' 'libtavo_cctv.so'
offers 'tavo-ptz run --port /dev/ttyS1 --address 1 req' 'requests.txt'
# The site file's names, where one is given: cameras for --address and the
# address request, the presets of the camera --address names.
printf '[camera.mast]\naddress = 1\n[camera.mast.preset]\ngate = 7\n[camera.dome]\naddress = 2\n[camera.dome.preset]\nporch = 4\nhome = 1\n' > site.toml
offers 'tavo-ptz send --port /dev/ttyS1 --site site.toml --address ' 'dome mast'
offers 'tavo-ptz serve --site=site.toml --address m' 'mast'
offers 'tavo-ptz send --port /dev/ttyS1 --address dome --site site.toml preset go ' 'home porch'
offers 'tavo-ptz send --port /dev/ttyS1 --site site.toml --address 1 zoom in preset save ' 'gate'
offers 'tavo-ptz send --port /dev/ttyS1 --site site.toml --address mast address ' 'dome mast'
offers 'tavo-ptz send --port /dev/ttyS1 --address mast preset go ' ''
cd / && rm -rf "$OLDPWD"
