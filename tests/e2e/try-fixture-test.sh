#!/bin/bash
# try-fixture-test.sh TOLVARIN
#
# scripts/try-fixture as a user meets it:
#   1. the listing: every machine once, its description in one column
#      (whatever the length of the longest name) and cut at a sentence end,
#      never inside one;
#   2. a directory instead of a name: a copy of phone-4x4 elsewhere gives the
#      golden report, and a capture of this machine by scripts/capture-device
#      runs to the totals.
# Part 2 needs the private mount namespace (exit 2 when it cannot run; under
# CI=true a failure). Exit status 0 when all holds, 1 when not.
set -euo pipefail

test_name=try-fixture-test
# shellcheck source=test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/test-exits.sh"

[[ $# -eq 1 ]] || die "usage: try-fixture-test.sh TOLVARIN"
bin=$(readlink -f -- "$1")
repo=$(readlink -f -- "$(dirname -- "${BASH_SOURCE[0]}")/../..")
try=$repo/scripts/try-fixture
fixtures=$repo/tests/fixtures

# 1. The listing, at a narrow width so that descriptions wrap.
listing=$(COLUMNS=80 bash "$try" --bin "$bin")
declare -A text=()
column=
name=
entry='^  ([^ ]+)(  +)(.*)$'
while IFS= read -r line; do
    [[ $line == "  "* ]] || continue
    if [[ $line =~ $entry ]]; then
        name=${BASH_REMATCH[1]}
        at=$((2 + ${#name} + ${#BASH_REMATCH[2]}))
        [[ -z $column || $column == "$at" ]] || fail "$name: description at column $at, others at $column"
        column=$at
        text[$name]=${BASH_REMATCH[3]}
    else
        [[ -n $name ]] || fail "a continuation line before any machine: $line"
        [[ ${line:0:column} =~ ^\ *$ && ${line:column:1} != " " ]] || fail "$name: continuation off its column: $line"
        text[$name]+=" ${line:column}"
    fi
    ((${#line} <= 80)) || fail "$name: a line of ${#line} characters at COLUMNS=80"
done <<<"$listing"

count=0
for d in "$fixtures"/*/; do
    d=${d%/}
    [[ -f $d/expected/status ]] || continue
    n=$(basename "$d")
    count=$((count + 1))
    [[ -n ${text[$n]+set} ]] || fail "$n is not listed"
    about=$(tr '\n' ' ' < "$d/about" | sed -E 's/ +/ /g; s/ $//')
    listed=${text[$n]}
    [[ $about == "$listed"* ]] || fail "$n: the listing is not the start of its description: $listed"
    rest=${about:${#listed}}
    [[ -z $rest || ( $listed =~ [.!:]$ && $rest == " "* ) ]] || fail "$n: description cut inside a sentence: $listed"
done
((count == ${#text[@]})) || fail "${#text[@]} machines listed, $count in tests/fixtures"
echo "listing: $count machines, one column at $column, cut at sentence ends"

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
status=0
out=$(bash "$try" --bin "$bin" "$work" 2>&1) || status=$?
((status == 2)) && [[ $out == *"is not a device capture"* ]] || fail "a folder without start/ was not refused: $out"
echo "directories: a copied fixture and a capture of this machine run; a folder without start/ is refused"
