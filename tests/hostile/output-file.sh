#!/bin/bash
# output-file.sh TOLVARIN
#
# -o FILE where the run cannot complete it:
# - onto a full file system (a tmpfs in a private mount namespace, filled to
#   the last byte, or with one page left, which the head of the run fits in
#   and the report does not): "tolvarin: write error: No space left on
#   device", status 3 (125 under -e), FILE keeps its old content whole and
#   no temporary file (.tolvarin.*) is left beside it;
# - SIGINT (Ctrl-C), SIGTERM or SIGHUP to the tool during a plain
#   "-t 5 -o FILE": the tool dies by the signal as it does without -o, with
#   no report; FILE is as it was (or still absent) and no temporary file is
#   left in its folder;
# - SIGQUIT and SIGXFSZ during the window of "-t 5", "-t 5 -n 1" and
#   "-e sleep 5": the tool dies by the signal, with no report, FILE as it
#   was and no temporary file left (SIGQUIT reaches the command of -e from
#   the terminal, and the report of the command it ended comes);
# - 50 runs of "-t 1 -o FILE" at once onto a FILE that none of them found:
#   each puts its whole report in place over the one that came before it,
#   so all end with status 0 and FILE holds one whole report.
#
# Runs the tool on the server-128 machine (tests/fixtures/server-128), whose
# report of about 23 KB does not fit in a page, in a private mount
# namespace as tests/e2e/run-fixture.sh does; needs root. A cross-built tool
# runs under the emulator in TOLVARIN_EMULATOR.
# Exit status 0 when all holds, 1 when it does not, 2 when it cannot run
# (under CI=true that is a failure as well; otherwise the caller may skip).
set -euo pipefail

test_name=output-file
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
# shellcheck source-path=SCRIPTDIR source=../e2e/test-exits.sh
source "$here/../e2e/test-exits.sh"

# name | space left on the tmpfs | FILE there before | status | arguments
full_cases=(
    "full|none|yes|3|-t 1"
    "full-new-file|none|no|3|-t 1"
    "full-exec|none|yes|125|-e true"
    "one-page|page|yes|3|-t 1"
    "one-page-exec|page|yes|125|-e true"
)
# name | signal | FILE there before | status | to the tool alone or to its
# group | arguments | the line that says the window is under way
signal_cases=(
    "interrupt|INT|yes|130|alone|-t 5|testing 5s"
    "interrupt-new-file|INT|no|130|alone|-t 5|testing 5s"
    "terminate|TERM|yes|143|alone|-t 5|testing 5s"
    "hangup|HUP|yes|129|alone|-t 5|testing 5s"
    "quit|QUIT|yes|131|alone|-t 5|testing 5s"
    "quit-new-file|QUIT|no|131|alone|-t 5|testing 5s"
    "file-size|XFSZ|yes|153|alone|-t 5|testing 5s"
    "series-quit|QUIT|yes|131|alone|-t 5 -n 1|testing 5s"
    "series-file-size|XFSZ|no|153|alone|-t 5 -n 1|testing 5s"
    "exec-quit|QUIT|yes|report 131|group|-e sleep 5|testing command: sleep 5"
    "exec-file-size|XFSZ|yes|153|alone|-e sleep 5|testing command: sleep 5"
)
concurrent_runs=50
old_content="an earlier run's report, to be kept whole"

# tool OUT ARGS...: the tool on the bound machine in a plain environment,
# with the defaults of a terminal for the signals (a non-interactive shell
# starts background commands with SIGINT ignored), its streams in
# OUT.stdout and OUT.stderr, in the background, in a process group of its
# own (its id is the tool's), as a terminal's foreground job.
tool() {
    local out=$1
    shift
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"
    setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C env --default-signal=INT,QUIT,TERM,HUP,XFSZ \
        "${emu[@]}" "$bin" "$@" > "$out.stdout" 2> "$out.stderr" &
}

# problem TEXT: noted for the outer stage, which fails with it.
problem() {
    echo "$*" >> "$out/problems"
}

if [[ ${1-} == --in-namespace ]]; then
    bin=$2 root=$3 out=$4 files=$5
    # shellcheck source-path=SCRIPTDIR source=../e2e/bind-machine.sh
    source "$here/../e2e/bind-machine.sh"
    bind_machine "$root" || exit 2
    cd /
    # SIGQUIT and SIGXFSZ dump no core into /.
    ulimit -c 0
    for entry in "${full_cases[@]}"; do
        IFS='|' read -r name left before expected args <<< "$entry"
        folder=$files/$name
        mkdir "$folder"
        mount -t tmpfs -o size=32k,mode=0755 tmpfs "$folder"
        [[ $before == yes ]] && printf '%s\n' "$old_content" > "$folder/run.txt"
        cat /dev/zero > "$folder/filler" 2>/dev/null && { problem "$name: the filler never ran out of space"; continue; }
        [[ $left == page ]] && truncate -s -4096 "$folder/filler"
        read -r -a argv <<< "$args"
        tool "$out/$name" -o "$folder/run.txt" "${argv[@]}"
        status=0
        wait $! || status=$?
        echo "$status" > "$out/$name.status"
        [[ $status == "$expected" ]] || problem "$name: exit status $status, not $expected"
        grep -qx 'tolvarin: write error: No space left on device' "$out/$name.stderr" ||
            problem "$name: no \"tolvarin: write error: No space left on device\": $(cat "$out/$name.stderr")"
        [[ ! -s $out/$name.stdout ]] || problem "$name: standard output is not empty"
        if [[ $before == yes ]]; then
            [[ $(cat "$folder/run.txt") == "$old_content" ]] || problem "$name: the old FILE is not whole"
        else
            [[ ! -e $folder/run.txt ]] || problem "$name: FILE was created"
        fi
        left_over=$(find "$folder" -maxdepth 1 -name '.tolvarin*' -printf '%f ')
        [[ -z $left_over ]] || problem "$name: temporary files left: $left_over"
    done
    for entry in "${signal_cases[@]}"; do
        IFS='|' read -r name signal before expected whom args testing <<< "$entry"
        folder=$files/$name
        mkdir -m 0755 "$folder"
        [[ $before == yes ]] && printf '%s\n' "$old_content" > "$folder/run.txt"
        read -r -a argv <<< "$args"
        tool "$out/$name" -o "$folder/run.txt" "${argv[@]}"
        pid=$!
        # Asleep in its window once its first line is in the temporary file.
        for ((i = 0; i < 500; i++)); do
            grep -qsx "$testing" "$folder"/.tolvarin.* && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        grep -qsx "$testing" "$folder"/.tolvarin.* || problem "$name: no \"$testing\" in a temporary file"
        target=$pid
        [[ $whom == group ]] && target=-$pid
        kill -s "$signal" -- "$target" 2>/dev/null || true
        status=0
        # (without the shell's note of how its job ended)
        { wait "$pid"; } 2>/dev/null || status=$?
        kill -KILL -- "-$pid" 2>/dev/null || true  # the command of -e, if the tool left it
        [[ ! -s $out/$name.stdout ]] || problem "$name: standard output is not empty"
        if [[ $expected == report* ]]; then
            # The command ended by the signal, and the tool's report of it
            # replaced FILE.
            [[ $status == "${expected#report }" ]] || problem "$name: exit status $status, not ${expected#report }"
            grep -q '^power_total:' "$folder/run.txt" || problem "$name: FILE does not hold the report"
        else
            [[ $status == "$expected" ]] || problem "$name: exit status $status, not the end by SIG$signal ($expected)"
            # A user-mode emulator says on standard error that its guest
            # died of the signal; that line is the emulator's, not the tool's.
            if [[ -s $out/$name.stderr ]] && grep -qv '^qemu: uncaught target signal' "$out/$name.stderr"; then
                problem "$name: standard error is not empty: $(cat "$out/$name.stderr")"
            fi
            if [[ $before == yes ]]; then
                [[ $(cat "$folder/run.txt") == "$old_content" ]] || problem "$name: FILE is not as it was"
            else
                [[ ! -e $folder/run.txt ]] || problem "$name: FILE was created"
            fi
        fi
        left_over=$(find "$folder" -maxdepth 1 -name '.tolvarin*' -printf '%f ')
        [[ -z $left_over ]] || problem "$name: temporary files left: $left_over"
    done

    # Many runs at once onto one new FILE, and a run of its own for the
    # report they all write.
    folder=$files/concurrent
    mkdir -m 0755 "$folder"
    tool "$out/reference" -t 1
    wait $! || problem "concurrent: the reference run failed: $(cat "$out/reference.stderr")"
    pids=()
    for ((n = 0; n < concurrent_runs; n++)); do
        tool "$out/concurrent-$n" -t 1 -o "$folder/run.txt"
        pids+=($!)
    done
    failed=0 messages=
    for ((n = 0; n < concurrent_runs; n++)); do
        status=0
        wait "${pids[n]}" || status=$?
        if [[ $status != 0 || -s $out/concurrent-$n.stdout || -s $out/concurrent-$n.stderr ]]; then
            ((++failed))
            messages+=" [$n: status $status: $(head -c 200 "$out/concurrent-$n.stderr")]"
        fi
    done
    ((failed == 0)) || problem "concurrent: $failed of $concurrent_runs runs failed or printed:$messages"
    cmp -s "$out/reference.stdout" "$folder/run.txt" || problem "concurrent: FILE does not hold one whole report"
    left_over=$(find "$folder" -maxdepth 1 -name '.tolvarin*' -printf '%f ')
    [[ -z $left_over ]] || problem "concurrent: temporary files left: $left_over"
    : > "$out/done"
    exit 0
fi

[[ $# -eq 1 ]] || die "usage: output-file.sh TOLVARIN"
bin=$(readlink -f -- "$1")
[[ -x $bin ]] || die "not an executable: $1"
problem=$(bash "$here/../e2e/namespace-check.sh") || die "cannot run here: $problem"
env --default-signal=INT true 2>/dev/null || die "env --default-signal (coreutils 8.31 or later) is needed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-output-file.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
bash "$here/../fixtures/server-128/build.sh" "$work/gen" > /dev/null
mkdir -p "$work/root/mnt" "$work/out" "$work/files"
cp -a "$work/gen/start/." "$work/root/"

unshare -m --propagation unchanged "$BASH" "$(readlink -f -- "${BASH_SOURCE[0]}")" --in-namespace \
    "$bin" "$work/root" "$work/out" "$work/files" || die "the namespace could not be set up"
[[ -f $work/out/done ]] || fail "the runs did not complete"
[[ ! -f $work/out/problems ]] || fail "$(cat "$work/out/problems")"
echo "output-file: ENOSPC said, status 3 or 125, old FILE whole; SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ end" \
    "the run with no report; $concurrent_runs runs at once onto a new FILE all succeed; no temporary file left"
