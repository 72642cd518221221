#!/bin/bash
# try-fixture-test.sh TOLVARIN
#
# scripts/try-fixture as a user meets it:
#   1. the listing: every machine once, its description in one column
#      (whatever the length of the longest name) and cut at a sentence end,
#      never inside one; the test cases (fixtures that run on another's
#      tree, and the hostile-* ones) only counted, and listed with --all;
#   2. a directory instead of a name: a copy of phone-4x4 elsewhere gives the
#      golden report, and a capture of this machine by scripts/capture-device
#      runs to the totals, with the window the capture was taken over;
#   3. tolvarin options after the machine's name reach the tool, and the
#      report is then not held against the golden;
#   4. a machine whose golden was made on the stepped window clock matches
#      it with the helper that every build has beside the tool, and runs on
#      the real clock, saying so, with a tool that has no helper beside it.
# Parts 2 to 4 need the private mount namespace (exit 2 when it cannot run;
# under CI=true a failure). Exit status 0 when all holds, 1 when not.
set -euo pipefail

test_name=try-fixture-test
# shellcheck source=test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/test-exits.sh"

[[ $# -eq 1 ]] || die "usage: try-fixture-test.sh TOLVARIN"
bin=$(readlink -f -- "$1")
repo=$(readlink -f -- "$(dirname -- "${BASH_SOURCE[0]}")/../..")
try=$repo/scripts/try-fixture
fixtures=$repo/tests/fixtures

# read_listing LISTING: the entries of a listing into text[NAME] (their
# descriptions, continuation lines joined), checking the layout: one column
# for every description, continuations under it, nothing past 80 columns.
declare -A text=()
read_listing() {
    text=()
    local column= name= line at entry='^  ([^ ]+)(  +)(.*)$'
    while IFS= read -r line; do
        [[ $line == "  "* ]] || continue
        if [[ $line =~ $entry ]]; then
            name=${BASH_REMATCH[1]}
            at=$((2 + ${#name} + ${#BASH_REMATCH[2]}))
            [[ -z $column || $column == "$at" ]] || fail "$name: description at column $at, others at $column"
            column=$at
            [[ -z ${text[$name]+set} ]] || fail "$name is listed twice"
            text[$name]=${BASH_REMATCH[3]}
        else
            [[ -n $name ]] || fail "a continuation line before any machine: $line"
            [[ ${line:0:column} =~ ^\ *$ && ${line:column:1} != " " ]] || fail "$name: continuation off its column: $line"
            text[$name]+=" ${line:column}"
        fi
        ((${#line} <= 80)) || fail "$name: a line of ${#line} characters at COLUMNS=80"
    done <<<"$1"
}

# 1. The listing, at a narrow width so that descriptions wrap: the machines
# alone, then with --all the test cases as well.
machines=0
cases=0
for all in false true; do
    if $all; then
        listing=$(COLUMNS=80 bash "$try" --bin "$bin" --all)
    else
        listing=$(COLUMNS=80 bash "$try" --bin "$bin")
    fi
    read_listing "$listing"
    machines=0
    cases=0
    for d in "$fixtures"/*/; do
        d=${d%/}
        [[ -f $d/expected/status ]] || continue
        n=$(basename "$d")
        if [[ -f $d/machine || $n == hostile-* ]]; then
            cases=$((cases + 1))
            if ! $all; then
                [[ -z ${text[$n]+set} ]] || fail "the test case $n is listed among the machines"
                continue
            fi
        else
            machines=$((machines + 1))
        fi
        [[ -n ${text[$n]+set} ]] || fail "$n is not listed (--all: $all)"
        about=$(tr '\n' ' ' < "$d/about" | sed -E 's/ +/ /g; s/ $//')
        listed=${text[$n]}
        [[ $about == "$listed"* ]] || fail "$n: the listing is not the start of its description: $listed"
        rest=${about:${#listed}}
        [[ -z $rest || ( $listed =~ [.!:]$ && $rest == " "* ) ]] || fail "$n: description cut inside a sentence: $listed"
    done
    if $all; then
        ((machines + cases == ${#text[@]})) || fail "--all lists ${#text[@]}, tests/fixtures has $((machines + cases))"
    else
        ((machines == ${#text[@]})) || fail "${#text[@]} machines listed, $machines in tests/fixtures"
        [[ $listing == *"and $cases test cases of the end-to-end suite: scripts/try-fixture --all lists them"* ]] \
            || fail "the listing does not count the $cases test cases: $listing"
    fi
done
((machines > 0 && cases > 0)) || fail "$machines machines and $cases test cases: the split finds nothing"
echo "listing: $machines machines, $cases test cases with --all, one column each, cut at sentence ends"

# 2. Directories.
problem=$(bash "$repo/tests/e2e/namespace-check.sh") || die "cannot run here: $problem"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-try.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cp -a "$fixtures/phone-4x4" "$work/my-phone"
out=$(bash "$try" --bin "$bin" "$work/my-phone") || fail "try-fixture on a copied fixture failed"
[[ $out == *"== the report matches $work/my-phone/expected/stdout"* ]] \
    || fail "the copied phone-4x4 did not give its golden report: $out"

sh "$repo/scripts/capture-device" "$work/capture" 1 > /dev/null 2>&1 || fail "capture-device failed on this machine"
out=$(bash "$try" --bin "$bin" "$work/capture") || fail "try-fixture on a capture failed: $out"
[[ $out == *$'\npower_total:\t'* && $out == *"== exit status "[01]* ]] || fail "no report from the capture: $out"
# The replay's window is the capture's: its -t, and in both sections the
# window-ms the two moments were apart (set here to one the stepped clock
# cannot give by chance), never the golden's placeholder.
echo 2345 > "$work/capture/window-ms"
out=$(bash "$try" --bin "$bin" "$work/capture") || fail "try-fixture on a capture failed: $out"
[[ $out == *$'\ntesting 1s\n'* ]] || fail "the capture of 1 s does not replay as testing 1s: $out"
[[ $out == *$'\nidle states: window 2.345s, '* && $out == *$'\nfrequency limits: window 2.345s\n'* ]] \
    || fail "the capture's replay does not print the window it was taken over: $out"
[[ $out == *"== the window clock steps by the 2345 ms the capture's two moments were apart"* ]] \
    || fail "the capture's replay does not say which window it runs on: $out"
status=0
out=$(bash "$try" --bin "$bin" "$work" 2>&1) || status=$?
((status == 2)) && [[ $out == *"is not a device capture"* ]] || fail "a folder without start/ was not refused: $out"
echo "directories: a copied fixture and a capture of this machine run; a folder without start/ is refused"

# 3. Options after the machine: the machine, the options, what the tool was
# run with, a line their effect shows, and a line that must not be there.
# With -e the machine's -t goes and its other options stay.
cases=(
    "phone-4x4|--limits|-t 1 --limits|frequency limits: window 1.|frequency limits: window S.mmms"
    "phone-4x4|-t 2|-t 1 -t 2|testing 2s|testing 1s"
    "phone-4x4|-e sleep 1|-e sleep 1|measured 1.|testing 1s"
    "idle-phone-4x4|-e sleep 1|--idle --limits -e sleep 1|idle states: window 1.000s, |measured S.mmms"
)
for row in "${cases[@]}"; do
    IFS='|' read -r machine options shown effect absent <<<"$row"
    read -r -a words <<<"$options"
    what="$machine $options"
    out=$(bash "$try" --bin "$bin" "$machine" "${words[@]}") || fail "try-fixture $what failed: $out"
    [[ $out == *$'\n'"== tolvarin $shown"$'\n'* ]] || fail "$what: not run as tolvarin $shown: $out"
    [[ $out == *$'\n'"$effect"* ]] || fail "$what: no \"$effect\": $out"
    [[ $out != *$'\n'"$absent"* ]] || fail "$what: \"$absent\" is there: $out"
    [[ $out == *"== not held against tests/fixtures/$machine/expected/stdout: the options differ"* ]] \
        || fail "$what: held against the golden of another command line: $out"
done
echo "options: ${#cases[@]} command lines reach the tool after the machine's name"

# 4. The stepped window clock: with the helper beside the tool (every build
# has it), idle-phone-4x4 gives its golden; with a tool that has none, the
# run is on the real clock and says so.
out=$(bash "$try" --bin "$bin" idle-phone-4x4) || fail "try-fixture idle-phone-4x4 failed: $out"
[[ $out == *"== the report matches tests/fixtures/idle-phone-4x4/expected/stdout"* ]] \
    || fail "idle-phone-4x4 with the build's helper did not give its golden: $out"
mkdir "$work/alone"
cp -- "$bin" "$work/alone/tolvarin"
out=$(bash "$try" --bin "$work/alone/tolvarin" idle-phone-4x4) || fail "try-fixture idle-phone-4x4 without a helper failed: $out"
[[ $out == *"the window lengths and the idle and limit figures are this run's own"* ]] \
    || fail "idle-phone-4x4 without a helper does not say whose window it shows: $out"
[[ $out == *$'\nidle states: window '[0-9]*'s, driver psci_idle'* && $out != *"window S.mmms"* ]] \
    || fail "idle-phone-4x4 without a helper does not print its own window: $out"
[[ $out == *"== not held against tests/fixtures/idle-phone-4x4/expected/stdout"* ]] \
    || fail "idle-phone-4x4 on the real clock was held against the stepped clock's golden: $out"
echo "stepped clock: the build's helper gives the golden; without it the run's own window, said so"
