#!/bin/bash
# completion-test.sh COMPLETIONS_DIR: the bash completion of both programs,
# called as bash calls it (COMP_WORDS, COMP_CWORD) on a table of command
# lines, in a folder with known files.
set -uo pipefail
dir=$(readlink -f -- "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-completion.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work"
: > run.txt
: > runs.log
: > chart.svg
# shellcheck source=/dev/null
source "$dir/tolvarin"
# shellcheck source=/dev/null
source "$dir/tolvarin-report"

failed=0
# expect "WORDS..." "REPLY..." : the last word is the one being completed.
expect() {
    local -a words
    read -r -a words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    case ${words[0]} in
        tolvarin) _tolvarin ;;
        tolvarin-report) _tolvarin_report ;;
    esac
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$2" ]]; then
        echo "FAIL: \"$1\": got \"$got\", expected \"$2\"" >&2
        failed=1
    fi
}

expect "tolvarin " "--delivered --devfreq --energy --exec --help --idle --limits --output --thermal --version -V -e -h -n -o -t"
expect "tolvarin --i" "--idle"
expect "tolvarin -t 1 --idle --l" "--limits"
expect "tolvarin -t 1 --d" "--delivered --devfreq"
expect "tolvarin --idle --limits -t " "1 10 30 5 60"
expect "tolvarin --idle --limits -e make r" "run.txt runs.log"
expect "tolvarin -t " "1 10 30 5 60"
expect "tolvarin -t 3" "30"
expect "tolvarin --h" "--help"
expect "tolvarin -t 1 -n " "0 10 60"
expect "tolvarin -o r" "run.txt runs.log"
expect "tolvarin --output c" "chart.svg"
expect "tolvarin -e _tolvarin_rep" "_tolvarin_report"
expect "tolvarin -o run.txt -e make -t " "chart.svg run.txt runs.log"
expect "tolvarin -e make r" "run.txt runs.log"
expect "tolvarin-report --" "-- --clamp --csv --diff --energy-total --fit --fit-sensor --help --interpolate --json --output --power-model --prom --run --svg --text --tolerance --trace --trace-cpu-tracks --version --voltage"
expect "tolvarin-report -" "- -- --clamp --csv --diff --energy-total --fit --fit-sensor --help --interpolate --json --output --power-model --prom --run --svg --text --tolerance --trace --trace-cpu-tracks --version --voltage -V -c -d -h -j -m -o -r -s"
expect "tolvarin-report --r" "--run"
expect "tolvarin-report --diff --run " ""
expect "tolvarin-report --diff --run = " ""
expect "tolvarin-report --diff --run 2 r" "run.txt runs.log"
expect "tolvarin-report -d run.txt -r " ""
expect "tolvarin-report --s" "--svg"
expect "tolvarin-report --svg " "chart.svg run.txt runs.log"
expect "tolvarin-report --svg = " "- chart.svg run.txt runs.log"
expect "tolvarin-report -s -o " "- chart.svg run.txt runs.log"
expect "tolvarin-report --json --output = c" "chart.svg"
expect "tolvarin-report --svg c" "chart.svg"
expect "tolvarin-report --svg = c" "chart.svg"
expect "tolvarin-report --json r" "run.txt runs.log"
expect "tolvarin-report --power-model c" "chart.svg"
expect "tolvarin-report -c -m c" "chart.svg"
expect "tolvarin-report --cl" "--clamp"
expect "tolvarin-report --to" "--tolerance"
expect "tolvarin-report -m m --tolerance " ""
expect "tolvarin-report -m m --tolerance = " ""
expect "tolvarin-report -m m --tolerance 500 r" "run.txt runs.log"
expect "tolvarin-report --vo" "--voltage"
expect "tolvarin-report -m m --voltage " ""
expect "tolvarin-report -m m --voltage = " ""
expect "tolvarin-report -m m --voltage 3.85 r" "run.txt runs.log"
expect "tolvarin-report --diff run.txt ru" "run.txt runs.log"
exit "$failed"
