#!/bin/bash
# exec-signals.sh TOLVARIN
#
# SIGTERM and SIGHUP sent to the tool alone, not to its process group (as
# kill, a service manager or a closed session sends them), while it runs
# "-e sleep 30": the tool passes the signal on, the command dies by it, and
# the tool outlives it to print the report of the window up to then, exactly
# as a run of "-e true" on the same machine prints it but for the command
# and its length. The status is the command's, 128 + the signal's number.
#
# Runs the tool on the hostile-base machine (tests/fixtures/hostile-base) in
# a private mount namespace, as tests/e2e/run-fixture.sh does; needs root.
# A cross-built tool runs under the emulator in TOLVARIN_EMULATOR.
# Exit status 0 when all holds, 1 when it does not, 2 when it cannot run
# (under CI=true that is a failure as well; otherwise the caller may skip).
set -euo pipefail

test_name=exec-signals
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
# shellcheck source-path=SCRIPTDIR source=../e2e/test-exits.sh
source "$here/../e2e/test-exits.sh"

# The signals passed on, each with the status it must give.
signals=(TERM:143 HUP:129)

# tool OUT ARGS...: the tool in the background on the bound machine, in a
# plain environment, its streams in OUT.stdout and OUT.stderr.
tool() {
    local out=$1
    shift
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C "${emu[@]}" "$bin" "$@" > "$out.stdout" 2> "$out.stderr" &
}

# child_of PID NAME: the id of a child of PID named NAME, from /proc.
child_of() {
    local stat line name rest
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null < "$stat" || continue
        name=${line#*(} name=${name%)*} rest=${line##*) }
        read -r _ rest <<< "$rest"
        if [[ $name == "$2" && ${rest%% *} == "$1" ]]; then
            echo "${line%% *}"
            return 0
        fi
    done
    return 1
}

if [[ ${1-} == --in-namespace ]]; then
    bin=$2 root=$3 out=$4
    # shellcheck source-path=SCRIPTDIR source=../e2e/bind-machine.sh
    source "$here/../e2e/bind-machine.sh"
    bind_machine "$root" || exit 2
    cd /
    tool "$out/reference" -e true
    status=0
    wait $! || status=$?
    echo "$status" > "$out/reference.status"
    for entry in "${signals[@]}"; do
        signal=${entry%%:*}
        tool "$out/$signal" -e sleep 30
        pid=$!
        # The command is running once the tool has a child named sleep.
        child=
        for ((i = 0; i < 500; i++)); do
            child=$(child_of "$pid" sleep || true)
            [[ -n $child ]] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        if [[ -z $child ]]; then
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            echo "SIG$signal: the command never started" >> "$out/problem"
            exit 0
        fi
        # To the tool alone.
        kill -s "$signal" "$pid"
        for ((i = 0; i < 500; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" "$child" 2>/dev/null || true
            echo "SIG$signal: the tool still runs 10 s after the signal" >> "$out/problem"
        fi
        status=0
        wait "$pid" || status=$?
        echo "$status" > "$out/$signal.status"
        # The tool reaps the command before it reports; a command still there
        # never got the signal.
        if kill -0 "$child" 2>/dev/null; then
            kill -KILL "$child" 2>/dev/null || true
            echo "SIG$signal: the command outlived the tool" >> "$out/problem"
        fi
        [[ -f $out/problem ]] && exit 0
    done
    exit 0
fi

[[ $# -eq 1 ]] || die "usage: exec-signals.sh TOLVARIN"
bin=$(readlink -f -- "$1")
[[ -x $bin ]] || die "not an executable: $1"
problem=$(bash "$here/../e2e/namespace-check.sh") || die "cannot run here: $problem"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-exec-signals.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=../fixtures/hostile-base/machine.sh
source "$here/../fixtures/hostile-base/machine.sh"
base_machine "$work/gen" > /dev/null
mkdir -p "$work/root" "$work/out"
cp -a "$work/gen/start/." "$work/root/"

unshare -m --propagation unchanged "$BASH" "$(readlink -f -- "${BASH_SOURCE[0]}")" --in-namespace \
    "$bin" "$work/root" "$work/out" || die "the namespace could not be set up"

[[ -f $work/out/problem ]] && fail "$(cat "$work/out/problem")"
# What a run prints but for the command and the window's length.
same() { sed -E -e 's/^testing command: .*/testing command: C/' -e 's/^measured [0-9]+\.[0-9]{3}s$/measured S.mmms/' "$1"; }
[[ $(cat "$work/out/reference.status") == 0 ]] || fail "\"-e true\" gave status $(cat "$work/out/reference.status")"
grep -q '^measured ' "$work/out/reference.stdout" || fail "\"-e true\" printed no report"
for entry in "${signals[@]}"; do
    signal=${entry%%:*} expected=${entry#*:}
    run=$work/out/$signal
    grep -qx 'testing command: sleep 30' "$run.stdout" || fail "SIG$signal: no \"testing command: sleep 30\" line"
    if [[ $(same "$run.stdout") != "$(same "$work/out/reference.stdout")" ]]; then
        echo "---- stdout:" >&2
        cat "$run.stdout" >&2
        fail "SIG$signal: the report is not the one \"-e true\" prints"
    fi
    [[ $(cat "$run.stderr") == "$(cat "$work/out/reference.stderr")" ]] ||
        fail "SIG$signal: standard error differs from that of \"-e true\": $(cat "$run.stderr")"
    status=$(cat "$run.status")
    [[ $status == "$expected" ]] || fail "SIG$signal: exit status $status, not the command's death by it ($expected)"
done
echo "exec-signals: SIGTERM and SIGHUP to the tool alone ended the command by that signal; the report came, status 143 and 129"
