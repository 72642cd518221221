#!/bin/bash
# namespace-detection-test.sh TOLVARIN
#
# The fixture runs where "/" is not a mount point. In a private mount
# namespace, a chroot is laid out as a plain directory on a tmpfs whose
# propagation is shared, the case where a careless bind over /mnt would show
# outside the chroot:
#   1. namespace-check.sh inside it refuses, naming the cause and the fix;
#   2. after the fix it names (mount --bind /mnt /mnt), it passes, the
#      phone-4x4 fixture runs there and gives its golden report, and no mount
#      of the run appears outside the chroot.
# Exit status 0 when all holds, 1 when not, 2 when it cannot run (under
# CI=true that is a failure as well).
set -euo pipefail

test_name=namespace-detection
# shellcheck source=test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/test-exits.sh"

here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
repo=$(readlink -f -- "$here/../..")

if [[ ${1-} == --in-namespace ]]; then
    bin=$2 work=$3
    # The holder of the chroot: a tmpfs, shared, like "/" on most hosts.
    mount -t tmpfs tolvarin-chroot "$work"
    mount --make-shared "$work"
    r=$work/root
    mkdir -p "$r"/{usr,etc,proc,sys,dev,tmp,mnt}
    for d in bin sbin lib lib32 lib64 libx32; do
        if [[ -L /$d ]]; then
            ln -s "$(readlink "/$d")" "$r/$d"
        elif [[ -d /$d ]]; then
            mkdir "$r/$d"
            mount --bind "/$d" "$r/$d"
        fi
    done
    mount --bind /usr "$r/usr"
    mount --bind /etc "$r/etc"
    mount --rbind /proc "$r/proc"
    mount --rbind /sys "$r/sys"
    mount --rbind /dev "$r/dev"
    mount -t tmpfs tolvarin-tmp "$r/tmp"
    # Only now, so a checkout under /tmp keeps its mount points on the new tmpfs.
    mkdir -p "$r$repo" "$r$(dirname -- "$bin")"
    mount --bind "$repo" "$r$repo"
    mount --bind "$(dirname -- "$bin")" "$r$(dirname -- "$bin")"
    # A cross-built tool runs under its emulator, which lies under /usr.
    in_chroot() {
        chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin TMPDIR=/tmp \
            TOLVARIN_EMULATOR="${TOLVARIN_EMULATOR-}" "$@"
    }
    mounts_here() { wc -l < /proc/self/mountinfo; }

    status=0
    said=$(in_chroot bash "$repo/tests/e2e/namespace-check.sh") || status=$?
    ((status == 1)) || fail "namespace-check.sh passed in a chroot whose / is not a mount point (status $status): $said"
    [[ $said == *'"/" is not a mount point'* && $said == *'mount --bind /mnt /mnt'* ]] \
        || fail "the refusal does not name the cause and the fix: $said"
    echo "refused as it should: $said"

    # The fix it names, made inside the chroot.
    in_chroot mount --bind /mnt /mnt
    said=$(in_chroot bash "$repo/tests/e2e/namespace-check.sh") || fail "still refused after the fix: $said"
    before=$(mounts_here)
    in_chroot bash "$repo/tests/e2e/run-fixture.sh" "$bin" "$repo/tests/fixtures/phone-4x4" /tmp/out \
        || fail "run-fixture.sh failed in the chroot"
    cmp -s "$r/tmp/out/stdout" "$repo/tests/fixtures/phone-4x4/expected/stdout" \
        || fail "the report in the chroot differs from the golden: $(diff "$repo/tests/fixtures/phone-4x4/expected/stdout" "$r/tmp/out/stdout" | head -5)"
    [[ $(cat "$r/tmp/out/status") == 0 ]] || fail "status $(cat "$r/tmp/out/status") in the chroot"
    after=$(mounts_here)
    ((before == after)) || fail "the run left $((after - before)) mounts outside its namespace"
    echo "after mount --bind /mnt /mnt: the fixture ran in the chroot, golden report, no mount leaked"
    exit 0
fi

[[ $# -eq 1 ]] || die "usage: namespace-detection-test.sh TOLVARIN"
bin=$(readlink -f -- "$1")
[[ -x $bin ]] || die "not an executable: $1"
problem=$(bash "$here/namespace-check.sh") || die "cannot run here: $problem"
command -v chroot >/dev/null || die "chroot (coreutils) is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-chroot.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# The whole test in a private namespace of its own: nothing it mounts, shared
# or not, reaches the host.
unshare -m --propagation private "$BASH" "$(readlink -f -- "${BASH_SOURCE[0]}")" --in-namespace "$bin" "$work"
