#!/bin/bash
# sigint.sh TOLVARIN
#
# The longest window there is, -t 2147483647, cut short by an interrupt. The
# tool handles no signal, so SIGINT must end it during its sleep, by the
# signal, with nothing printed after "testing 2147483647s": no second
# snapshot, no report.
#
# Runs the tool on the hostile-base machine (tests/fixtures/hostile-base) in
# a private mount namespace, as tests/e2e/run-fixture.sh does; needs root.
# Exit status 0 when all holds, 1 when it does not, 2 when it cannot run
# (under CI=true that is a failure as well; otherwise the caller may skip).
set -euo pipefail

# Under CI (CI=true) a test that cannot set up its environment fails.
die() {
    echo "sigint: $*" >&2
    [[ ${CI-} == true || ${CI-} == 1 ]] && exit 1
    exit 2
}

if [[ ${1-} == --in-namespace ]]; then
    bin=$2 root=$3 out=$4
    # shellcheck source=../e2e/bind-machine.sh
    source "$(dirname -- "${BASH_SOURCE[0]}")/../e2e/bind-machine.sh"
    bind_machine "$root" || exit 2
    cd /
    # A non-interactive shell starts background commands with SIGINT
    # ignored, and an ignored signal stays ignored across exec: give the
    # tool the default disposition the operator's terminal would.
    # A cross-built tool runs under the build's user-mode emulator, which
    # passes the signal on to it.
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C env --default-signal=INT \
        "${emu[@]}" "$bin" -t 2147483647 > "$out/stdout" 2> "$out/stderr" &
    pid=$!
    for ((i = 0; i < 500; i++)); do
        grep -q '^testing 2147483647s$' "$out/stdout" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    if ! grep -q '^testing 2147483647s$' "$out/stdout"; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        echo "never printed \"testing 2147483647s\"" > "$out/problem"
        exit 0
    fi
    # Let it settle into its sleep, then interrupt it.
    sleep 0.2
    kill -INT "$pid"
    status=0
    for ((i = 0; i < 250; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        echo "still running 5 s after SIGINT" > "$out/problem"
    fi
    wait "$pid" || status=$?
    echo "$status" > "$out/status"
    exit 0
fi

[[ $# -eq 1 ]] || die "usage: sigint.sh TOLVARIN"
bin=$(readlink -f -- "$1")
[[ -x $bin ]] || die "not an executable: $1"
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
problem=$(bash "$here/../e2e/namespace-check.sh") || die "cannot run here: $problem"
env --default-signal=INT true 2>/dev/null || die "env --default-signal (coreutils 8.31 or later) is needed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-sigint.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# shellcheck source=../fixtures/hostile-base/machine.sh
source "$here/../fixtures/hostile-base/machine.sh"
base_machine "$work/gen" > /dev/null
mkdir -p "$work/root" "$work/out"
cp -a "$work/gen/start/." "$work/root/"

unshare -m --propagation unchanged "$BASH" "$(readlink -f -- "${BASH_SOURCE[0]}")" --in-namespace \
    "$bin" "$work/root" "$work/out" || die "the namespace could not be set up"

fail() { echo "sigint: FAIL: $*" >&2; echo "---- stdout:" >&2; cat "$work/out/stdout" >&2; exit 1; }
[[ -f $work/out/problem ]] && fail "$(cat "$work/out/problem")"
expected=$'||  Testing vr5521  ||\ntesting 2147483647s'
[[ $(cat "$work/out/stdout") == "$expected" ]] || fail "output other than the identification and testing lines"
# Whatever follows "testing ...s\n" would be the report; there must be none.
[[ $(tail -c 1 "$work/out/stdout" | od -An -c | tr -d ' ') == '\n' ]] || fail "output does not end after the testing line"
# 128 + 2: the wait status of a process ended by SIGINT.
status=$(cat "$work/out/status")
[[ $status == 130 ]] || fail "exit status $status, not the end by SIGINT (130)"
echo "sigint: ended by SIGINT during the window, no report"
