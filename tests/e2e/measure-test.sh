#!/bin/bash
# measure-test.sh: the README's first command, scripts/measure 1, as a new
# user runs it on a machine without /mnt/data: it builds both programs into
# build-release/, says where they are, creates /mnt/data root-owned 0755 and
# measures, with no complaint about the identification file. Runs in a
# private mount namespace with an empty tmpfs on /mnt, so the host's /mnt is
# not touched. Exit 2 when it cannot run (under CI=true a failure).
set -euo pipefail

test_name=measure-test
# shellcheck source=test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/test-exits.sh"
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
repo=$(readlink -f -- "$here/../..")

if [[ ${1-} == --in-namespace ]]; then
    # shellcheck source=bind-machine.sh
    source "$here/bind-machine.sh"
    make_mounts_private || exit 2
    mount -t tmpfs tolvarin-mnt /mnt
    out=$(JOBS=${JOBS:-2} bash "$repo/scripts/measure" 1 2>&1) || fail "scripts/measure 1 failed: $out"
    for program in tolvarin tolvarin-report; do
        [[ $out == *"$repo/build-release/$program"* ]] || fail "does not say where $program is: $out"
        [[ -x $repo/build-release/$program ]] || fail "build-release/$program was not built"
    done
    "$repo/build-release/tolvarin-report" --version > /dev/null || fail "tolvarin-report --version failed"
    [[ $(stat -c '%u %a %F' /mnt/data) == "0 755 directory" ]] || fail "/mnt/data is $(stat -c '%u %a %F' /mnt/data)"
    [[ $out == *"created /mnt/data"* && $out == *$'\ntesting 1s\n'* && $out == *$'\nsum_total:\t'* ]] \
        || fail "no measurement after the build: $out"
    [[ $out != *"There isn't deviceId.txt"* && $out != *"Directory nonexistent"* ]] \
        || fail "the first run still complains about the identification file: $out"
    echo "measure: both programs in build-release/, /mnt/data created (root, 0755), a clean first run"
    exit 0
fi

problem=$(bash "$here/namespace-check.sh") || die "cannot run here: $problem"
unshare -m --propagation unchanged "$BASH" "$(readlink -f -- "${BASH_SOURCE[0]}")" --in-namespace
