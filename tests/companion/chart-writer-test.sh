#!/bin/bash
# chart-writer-test.sh TOLVARIN_REPORT: where the real companion writes a
# chart (--svg) as root. A chart that does not fit (a full tmpfs) and a
# SIGTERM while the new chart is being synced leave the old chart whole and
# no temporary file; a folder reached through another user's symbolic link
# and another user's file in a sticky folder are refused and left as they
# were; a file name of 255 bytes is written and replaced; 50 runs at once
# onto one new file all succeed and leave one whole chart. Needs root (files
# of another user, a private mount namespace for the tmpfs) and strace;
# exit 2 when it cannot run (under CI=true a failure).
set -euo pipefail

test_name=chart-writer-test
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
# shellcheck source-path=SCRIPTDIR source=../e2e/test-exits.sh
source "$here/../e2e/test-exits.sh"

report=$1
# A chart of about 1.5 KiB, and one of about 450 KiB.
small=$here/saved/no-cpufreq-deviceid-symlink.txt
large=$here/../fixtures/server-128/expected/stdout

# no_leftovers FOLDER CASE: fails if a temporary file is left in FOLDER.
no_leftovers() {
    local left
    left=$(find "$1" -maxdepth 1 -name '.tolvarin*' -printf '%f ')
    [[ -z $left ]] || fail "$2: temporary files left in $1: $left"
}

# In a private mount namespace: a tmpfs of 16 KiB holding a chart, then
# filled to the last byte; a larger chart must fail with the cause and leave
# the old one whole.
if [[ ${2-} == --full-tmpfs ]]; then
    work=$3
    mount --make-rprivate /
    mkdir "$work/full"
    mount -t tmpfs -o size=16k,mode=0755 tmpfs "$work/full"
    "$report" --svg -o "$work/full/chart.svg" "$small"
    cp "$work/full/chart.svg" "$work/full-old.svg"
    cat /dev/zero >"$work/full/filler" 2>/dev/null && fail "full tmpfs: the filler never ran out of space"
    status=0
    out=$("$report" --svg -o "$work/full/chart.svg" "$large" 2>&1) || status=$?
    ((status != 0)) || fail "full tmpfs: the larger chart was reported written"
    [[ $out == *"No space left on device"* ]] || fail "full tmpfs: the message does not name the cause: $out"
    cmp -s "$work/full-old.svg" "$work/full/chart.svg" || fail "full tmpfs: the old chart is not whole"
    no_leftovers "$work/full" "full tmpfs"
    exit 0
fi

[[ $EUID -eq 0 ]] || die "needs root, for files of another user and a private mount namespace"
unshare -m true 2>/dev/null || die "cannot make a private mount namespace (unshare -m)"
command -v strace >/dev/null || die "needs strace (apt-get install strace)"
strace -qq -o /dev/null true 2>/dev/null || die "strace cannot trace here (is ptrace allowed?)"
[[ -f $large ]] || die "no report at $large"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-chart-writer.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
"$report" --svg -o "$work/reference.svg" "$small" || fail "no chart of $small"
"$report" --svg -o "$work/large.svg" "$large" || fail "no chart of $large"

unshare -m "$BASH" "$0" "$report" --full-tmpfs "$work" || exit

# SIGTERM on entering the fsync of the new chart, before it is renamed over
# the old one: the handler removes the temporary file, then the signal
# kills the process (strace ends itself by the same signal: status 143).
mkdir "$work/signal"
cp "$work/reference.svg" "$work/signal/chart.svg"
status=0
out=$(strace -f -qq -o /dev/null -e trace=fsync,fdatasync -e inject=fsync,fdatasync:signal=SIGTERM \
    "$report" --svg -o "$work/signal/chart.svg" "$large" 2>&1) || status=$?
((status == 128 + 15)) || fail "SIGTERM at fsync: status $status, not death by SIGTERM (143): $out"
cmp -s "$work/reference.svg" "$work/signal/chart.svg" || fail "SIGTERM at fsync: the old chart is not whole"
no_leftovers "$work/signal" "SIGTERM at fsync"

# A folder of uid 65534 in which that user made charts a link to a folder
# of root's: nothing may be written through it.
home=$work/home-of-nobody secret=$work/root-secret-dir
mkdir -m 700 "$secret"
mkdir -m 755 "$home"
ln -s "$secret" "$home/charts"
chown -h 65534:65534 "$home" "$home/charts"
status=0
out=$("$report" --svg -o "$home/charts/out.svg" "$small" 2>&1) || status=$?
((status != 0)) || fail "symbolic link of another user: the chart was written through it"
[[ -n $out ]] || fail "symbolic link of another user: refused without a word"
[[ -z $(ls -A "$secret") ]] || fail "symbolic link of another user: written into $secret: $(ls -A "$secret")"
[[ $(stat -c '%u %a' "$secret") == "0 700" ]] || fail "symbolic link of another user: $secret changed"

# Another user's file in root's sticky folder: refused, left as it was.
shared=$work/shared
mkdir "$shared"
chmod 1777 "$shared"
printf 'a chart of uid 65534\n' >"$shared/chart.svg"
chown 65534:65534 "$shared/chart.svg"
before=$(stat -c '%u:%g %a %i %s' "$shared/chart.svg")
status=0
out=$("$report" --svg -o "$shared/chart.svg" "$small" 2>&1) || status=$?
((status != 0)) || fail "file of another user: it was replaced"
[[ $(stat -c '%u:%g %a %i %s' "$shared/chart.svg") == "$before" ]] || fail "file of another user: changed"
[[ $(<"$shared/chart.svg") == "a chart of uid 65534" ]] || fail "file of another user: its content changed"
no_leftovers "$shared" "file of another user"

# The longest file name: created, then replaced by another chart.
mkdir "$work/long"
long=$work/long/$(printf '%*s' 255 '' | tr ' ' c)
out=$("$report" --svg -o "$long" "$small" 2>&1) || fail "255-byte name: not created: $out"
cmp -s "$work/reference.svg" "$long" || fail "255-byte name: not the chart once created"
out=$("$report" --svg -o "$long" "$large" 2>&1) || fail "255-byte name: not replaced: $out"
cmp -s "$work/large.svg" "$long" || fail "255-byte name: not the new chart once replaced"
no_leftovers "$work/long" "255-byte name"

# 50 charts at once onto one new file: each run puts its whole chart in
# place over the one that came before it (root's own file, which an
# existing target of the same kind would be replaced as), so all succeed.
mkdir "$work/concurrent"
pids=()
for ((n = 0; n < 50; n++)); do
    "$report" --svg -o "$work/concurrent/chart.svg" "$large" >"$work/concurrent-$n.out" 2>&1 &
    pids+=($!)
done
failed=0
for ((n = 0; n < 50; n++)); do
    status=0
    wait "${pids[n]}" || status=$?
    if ((status != 0)); then
        ((++failed))
        out=$(cat "$work/concurrent-$n.out")
    fi
done
((failed == 0)) || fail "50 charts at once onto a new file: $failed failed, as: $out"
cmp -s "$work/large.svg" "$work/concurrent/chart.svg" || fail "50 charts at once: not one whole chart"
no_leftovers "$work/concurrent" "50 charts at once"

echo "chart writer: old charts whole after ENOSPC and SIGTERM, links and other users' files refused, long names" \
    "written, 50 charts at once onto a new file all written"
