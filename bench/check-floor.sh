#!/bin/bash
# check-floor.sh TOLVARIN_BENCH
#
# The floor is only a floor if it makes exactly the system calls of the
# snapshot, no fewer and no more. This traces one snapshot and one floor on
# every generated tree (tolvarin_bench --syscalls puts getppid() markers
# around each) and compares the two call lists, paths, sizes and results
# included (descriptor numbers aside). Exits 1 and shows the difference when they part.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: check-floor.sh TOLVARIN_BENCH" >&2; exit 2; }
command -v strace >/dev/null || { echo "check-floor: strace is not installed" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-check-floor.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

strace -f --seccomp-bpf -o "$work/trace" -e trace=getppid,open,openat,openat2,read,pread64,readv,close,access,faccessat,faccessat2,stat,lstat,newfstatat,statx,fstat \
    "$1" --syscalls
# Marker 3k+1 opens snapshot k, 3k+2 its floor, 3k+3 closes it (each tree
# gives three: open, read and close; a run's first snapshot, which keeps its
# descriptors; a later one, which reads through them with pread).
awk -v dir="$work" '
    { sub(/^[0-9]+ +/, "") }  # the process id that -f puts first
    # Descriptor numbers as "FD": the snapshot keeps its descriptors while
    # the kept floor opens its own, so the two number the same files apart.
    /^(openat|open)\(.* = [0-9]+$/ { sub(/= [0-9]+$/, "= FD") }
    /^(read|pread64|close|fstat)\([0-9]+,/ { sub(/\([0-9]+,/, "(FD,") }
    { sub(/\) +=/, ") =") }  # the padding strace sets after a call, which the numbers widen
    /^getppid\(/ { marker++; next }
    marker % 3 == 1 { print > (dir "/snapshot-" int(marker / 3)) }
    marker % 3 == 2 { print > (dir "/floor-" int(marker / 3)) }
' "$work/trace"

status=0
trees=0
for snapshot in "$work"/snapshot-*; do
    floor=${snapshot/snapshot-/floor-}
    trees=$((trees + 1))
    if ! diff -u --label snapshot --label floor "$snapshot" "$floor" > "$work/diff"; then
        echo "check-floor: at snapshot $trees the floor's system calls differ from the snapshot's:"
        head -40 "$work/diff"
        status=1
    fi
done
((trees > 0)) || { echo "check-floor: no snapshot traced"; exit 1; }
if ((status == 0)); then
    echo "check-floor: at all $trees snapshots the floor makes exactly the snapshot's system calls" \
        "($(wc -l < "$work/snapshot-0") on the first, $(wc -l < "$(ls "$work"/snapshot-* | tail -1)") on the last)"
fi
exit "$status"
