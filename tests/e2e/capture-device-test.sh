#!/bin/bash
# capture-device-test.sh TOLVARIN_STEPPED_CLOCK
#
# scripts/capture-device on idle-phone-4x4's machine, bound over the kernel
# files in a private mount namespace, with a sleep of its own on PATH that
# writes the machine's end tree in place of the wait. Then:
#   1. every cpuidle file (cpuidle/current_*, cpuN/cpuidle/stateK/*) and
#      every limit file (policyN/scaling_{min,max}_freq,
#      cpuinfo_{min,max}_freq, scaling_governor, stats/total_trans) of the
#      machine is in the capture's start/ and end/ trees, byte for byte;
#   2. args asks for --idle --limits over the seconds asked for, and
#      window-ms holds how far apart the two moments were, in milliseconds;
#   3. the capture replayed (run-fixture.sh, the window clock stepped by the
#      capture's window, set here to the golden's 1000 ms) prints
#      idle-phone-4x4's golden report, both sections included.
# Needs root and the private mount namespace (exit 2 when it cannot run;
# under CI=true a failure). Exit status 0 when all holds, 1 when not.
set -euo pipefail

test_name=capture-device-test
# shellcheck source=test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/test-exits.sh"
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
repo=$(readlink -f -- "$here/../..")
fixture=$repo/tests/fixtures/idle-phone-4x4

if [[ ${1-} == --in-namespace ]]; then
    # Second stage: the machine at ROOT bound over the kernel files.
    root=$2 capture=$3 bin_dir=$4
    # shellcheck source=bind-machine.sh
    source "$here/bind-machine.sh"
    bind_machine "$root" || exit 2
    shell=$(command -v dash || command -v sh)
    PATH=$bin_dir:$PATH "$shell" "$repo/scripts/capture-device" "$capture" 1 > /dev/null
    exit
fi

[[ $# -eq 1 ]] || die "usage: capture-device-test.sh TOLVARIN_STEPPED_CLOCK"
stepped=$(readlink -f -- "$1")
[[ -x $stepped ]] || die "no binary at $1"
[[ $EUID -eq 0 ]] || die "needs root: the machine is bound over the kernel files in a private mount namespace"
problem=$(bash "$here/namespace-check.sh") || die "cannot run here: $problem"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-capture.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
bash "$fixture/build.sh" "$work/gen" > /dev/null
mkdir -p "$work/root/mnt" "$work/bin"
cp -a -- "$work/gen/start/." "$work/root/"
# An empty thermal class of its own, so the host's zones stay out of the capture.
mkdir -p "$work/root/sys/class/thermal"
# The capture's wait: the counters after the window written in place (cp
# keeps the inode of /proc/stat, which is bound as a file).
cat > "$work/bin/sleep" <<SLEEP
#!/bin/sh
exec cp -R --no-preserve=all "$work/gen/end/." "$work/root/"
SLEEP
chmod +x "$work/bin/sleep"

unshare -m --propagation unchanged "$BASH" "$0" --in-namespace "$work/root" "$work/capture" "$work/bin" \
    || fail "capture-device failed on the fixture machine"

# 1. The files --idle and --limits read, at both moments.
limit='/cpufreq/policy[0-9]+/(scaling_(min|max|cur)_freq|cpuinfo_(min|max)_freq|scaling_governor|stats/total_trans)$'
checked=0
for moment in start end; do
    while IFS= read -r f; do
        cmp -s -- "$work/gen/$moment/$f" "$work/capture/$moment/$f" || fail "$moment/$f not captured as the machine has it"
        checked=$((checked + 1))
    done < <(cd "$work/gen/$moment" && find . -type f | sed 's|^\./||' | grep -E "/cpuidle/|$limit")
done
# 8 CPUs x 3 states x 10 files and the 2 globals, 2 policies x 6 limits and
# scaling_cur_freq at the start; the counters of every state and the limits
# at the end.
((checked == 8 * 3 * 10 + 2 + 2 * 7 + 8 * 3 * 5 + 2 * 6)) || fail "$checked idle and limit files checked"

# 2. The replay's command line, and the window the counters moved in.
read -r args < "$work/capture/args"
[[ $args == "-t 1 --idle --limits" ]] || fail "args: $args"
read -r window_ms < "$work/capture/window-ms"
[[ $window_ms =~ ^[1-9][0-9]*$ ]] || fail "window-ms: $window_ms"

# 3. The replay, over the one second of the golden.
echo 1000 > "$work/capture/window-ms"
TOLVARIN_STEPPED_CLOCK=$stepped bash "$here/run-fixture.sh" "$stepped" "$work/capture" "$work/out" \
    || fail "the capture did not replay"
bash "$repo/tests/compare-golden.sh" "$fixture/expected/stdout" "$work/out/stdout" "$stepped" \
    || fail "the replayed capture's report is not idle-phone-4x4's"
echo "capture-device: $checked idle and limit files captured at both moments; the replay with $args over its window-ms prints both sections"
