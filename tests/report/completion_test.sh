#!/usr/bin/env bash
# memvista-report's bash completion as bash-completion loads it: sourced into a bash
# session, asked for each word as the shell asks when Tab is pressed.
# Usage: completion_test.sh COMPLETION_FILE REPORT_PROGRAM FIXTURE_ROOT
set -uo pipefail
completion=$1
program=$2
root=$3
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "SKIPPED: bash-completion is not installed"
  exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"
PATH="$(dirname "$program"):$PATH"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/sub" && touch "$folder/file.prom"

failures=0
# complete WORDS... : the candidates, one per line, for the last word.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _memvista_report memvista-report "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: '$*' completes to [$got], not [$want]" >&2
    failures=$((failures + 1))
  fi
}

expect "--json" memvista-report --js
expect $'--details\n--explain\n--help\n--json\n--output\n--prometheus\n--sysroot\n--version' memvista-report --
expect "SANDISK16" memvista-report --sysroot "$root" SAN
expect "EVO 64" memvista-report --sysroot="$root" --json EV
expect $'CUT\nEVO 64\nNOHEX\nOLD2G\nREADER\nSANDISK16\nSTICK\nemmc' memvista-report --sysroot "$root" ""
expect "$folder/sub" memvista-report --sysroot "$folder/"
expect $'' memvista-report --sysroot "$folder/file"
expect "$folder/file.prom" memvista-report --output "$folder/file"
expect "" memvista-report --version ""

if [[ $failures -gt 0 ]]; then
  exit 1
fi
echo "memvista-report completes its options, folders, files and cards"
