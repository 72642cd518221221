#!/bin/bash
# mnt-data-test.sh: scripts/prepare-mnt-data, which scripts/measure runs
# before the first measurement, on a table of directories: an absent one is
# created root-owned 0755 (parents too), a safe one is left alone silently,
# an unsafe one is left unchanged with the cause and the fix. Needs root (to
# hand a directory to another user); exit 2 when it cannot run (under
# CI=true a failure).
set -euo pipefail

test_name=mnt-data-test
# shellcheck source=test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/test-exits.sh"
[[ $EUID -eq 0 ]] || die "needs root, to give a directory to another user"
prepare=$(readlink -f -- "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/prepare-mnt-data")
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-mnt-data.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# case NAME SETUP STATUS SAYS: SETUP makes $work/NAME/mnt/data, the script
# must exit with STATUS, print SAYS (a fragment; "" for silence) and leave
# the directory's owner, mode and kind as after SETUP unless it was absent.
case_() {
    local name=$1 setup=$2 want=$3 says=$4 d=$work/$1/mnt/data before after status=0 out
    mkdir -p "$work/$name"
    (cd "$work/$name" && eval "$setup")
    before=$(stat -c '%u %a %F' -- "$d" 2>/dev/null || echo absent)
    out=$(umask 077 && bash "$prepare" "$d" 2>&1) || status=$?
    after=$(stat -c '%u %a %F' -- "$d")
    ((status == want)) || fail "$name: status $status, not $want: $out"
    if [[ -z $says ]]; then
        [[ -z $out ]] || fail "$name: should be silent, said: $out"
    else
        [[ $out == *"$says"* ]] || fail "$name: does not say \"$says\": $out"
    fi
    if [[ $before == absent ]]; then
        [[ $after == "0 755 directory" ]] || fail "$name: created as $after"
        [[ $(stat -c '%u %a' -- "$work/$name/mnt") == "0 755" ]] || fail "$name: parent created as $(stat -c '%u %a' -- "$work/$name/mnt")"
    else
        [[ $after == "$before" ]] || fail "$name: changed from $before to $after"
    fi
}

case_ absent-with-parent   'true'                                                 0 "created"
case_ absent               'mkdir -m 755 mnt'                                     0 "created"
case_ safe                 'mkdir -p mnt/data && chmod 755 mnt/data'              0 ""
case_ sticky-world         'mkdir -p mnt/data && chmod 1777 mnt/data'             0 ""
case_ world-writable       'mkdir -p mnt/data && chmod 777 mnt/data'              1 "fix it: chmod go-w"
case_ group-writable       'mkdir -p mnt/data && chmod 775 mnt/data'              1 "(mode 775) without the sticky bit"
case_ other-owner          'mkdir -p mnt/data && chown 65534:0 mnt/data'          1 "fix it: chown root:root"
case_ symlink              'mkdir -p mnt/elsewhere && ln -s elsewhere mnt/data'   1 "is a symbolic link, not a directory"
case_ file                 'mkdir mnt && : > mnt/data'                            1 "not a directory"
echo "mnt-data: created when absent, left alone when safe, left unchanged and explained when not"
