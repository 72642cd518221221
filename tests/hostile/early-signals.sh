#!/bin/bash
# early-signals.sh tool TOLVARIN SIGNAL_TRIES
# early-signals.sh report TOLVARIN_REPORT SIGNAL_TRIES
#
# Signals at the earliest moments of a run that writes -o FILE, when the
# temporary file (.tolvarin.*) beside FILE is being created or has just
# been: SIGNAL_TRIES (signal_tries.cpp) starts each run many times, several
# at once, and sends it the signal after a random delay of 0 to a few
# milliseconds from its fork, so that the signals land before exec, in the
# C library's start, while the folder is opened and the file created, during
# the identification's shell and early in the window. Each mode of the tool
# (-t, a series, -e) and two writers of the companion (--svg, written whole,
# and --json, run by run) get SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ,
# and a file size limit ("ulimit -f") that the report does not fit in.
#
# After every try no temporary file may be left in its folder, and the run
# must have ended in one of the ways its mode allows for that signal, FILE
# being absent (each try has a folder of its own, where FILE is new) unless
# the run wrote it:
#   signal  ended by the signal itself; no FILE
#   report  the status 128 + N of a series cut short by signal N, or of a
#           command that signal N ended (-e passes SIGTERM and SIGHUP on,
#           and SIGINT and SIGQUIT reach it from the terminal), with the
#           whole report in FILE
#   whole   status 0 and FILE whole: the run was done before the signal
#           came (the companion), or the signal came while the tool ignored
#           it, as it ignores SIGINT and SIGQUIT while the identification's
#           shell runs, and the window went on
#   late    ended by the signal with FILE whole: it came once FILE was in
#           place, as the companion was about to exit
#
# The tool runs on the phone-4x4 machine, bound in a private mount namespace
# as tests/e2e/run-fixture.sh does, and needs root; the companion converts
# the server-128 report and needs nothing. Exit status 0 when all holds, 1
# when it does not, 2 when it cannot run (under CI=true that is a failure).
# A cross-built program runs under the emulator in TOLVARIN_EMULATOR.
set -euo pipefail

test_name=early-signals
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
# shellcheck source-path=SCRIPTDIR source=../e2e/test-exits.sh
source "$here/../e2e/test-exits.sh"

lanes=4         # tries of a case at once
tries=40        # per mode and signal
# A case per mode and signal: name | arguments (@DIR@ is the try's folder,
# @INPUT@ the companion's input) | latest delay in microseconds | tries |
# signal | to the process alone or to its group | file size limit in bytes
# (0: none) | the outcomes allowed.
# SIGINT and SIGQUIT go to the group, as a terminal sends them; under -e
# they end the command, which the tool outlives to print its report.
tool_cases=()
for signal in INT TERM HUP QUIT XFSZ; do
    whom=alone
    [[ $signal == INT || $signal == QUIT ]] && whom=group
    discarded=
    [[ $whom == group ]] && discarded=whole
    case $signal in
    INT | TERM | HUP) series=report ;;
    *) series= ;;
    esac
    exec_outcome=report
    [[ $signal == XFSZ ]] && exec_outcome=
    tool_cases+=(
        "plain-$signal|-t 1 -o @DIR@/run.txt|6000|$tries|$signal|$whom|0|signal $discarded"
        "series-$signal|-t 1 -n 1 -o @DIR@/run.txt|6000|$tries|$signal|$whom|0|signal $series $discarded"
        "exec-$signal|-o @DIR@/run.txt -e /bin/sleep 1|6000|$tries|$signal|$whom|0|signal $exec_outcome $discarded"
    )
done
# The report of about 1 KB does not fit in 512 bytes: the write that passes
# the limit fails with EFBIG, and the kernel sends SIGXFSZ.
tool_cases+=(
    "plain-ulimit|-t 1 -o @DIR@/run.txt|0|4|none|alone|512|signal"
    "series-ulimit|-t 1 -n 1 -o @DIR@/run.txt|0|4|none|alone|512|signal"
    "exec-ulimit|-o @DIR@/run.txt -e /bin/true|0|4|none|alone|512|signal"
)
report_cases=()
for signal in INT TERM HUP QUIT XFSZ; do
    report_cases+=(
        "svg-$signal|--svg -o @DIR@/out @INPUT@|8000|$tries|$signal|alone|0|signal whole late"
        "json-$signal|--json -o @DIR@/out @INPUT@|8000|$tries|$signal|alone|0|signal whole late"
    )
done
report_cases+=(
    "svg-ulimit|--svg -o @DIR@/out @INPUT@|0|4|none|alone|4096|signal"
    "json-ulimit|--json -o @DIR@/out @INPUT@|0|4|none|alone|4096|signal"
)

# run_cases OUT BIN INPUT CASE...: the tries of each case, in OUT/NAME/N,
# all cases at once (a case waits for its slowest lane, and most of a try
# that meets the window is spent asleep in it).
run_cases() {
    local out=$1 bin=$2 input=$3 entry name args delay count signal whom limit outcomes pid failed=0
    shift 3
    local -a argv emu pids=()
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"
    for entry in "$@"; do
        IFS='|' read -r name args delay count signal whom limit outcomes <<< "$entry"
        read -r -a argv <<< "${args//@INPUT@/$input}"
        mkdir "$out/$name"
        "${emu[@]}" "$tries_bin" "$out/$name" "$count" "$lanes" "$delay" "$signal" "$whom" "$limit" -- \
            "${emu[@]}" "$bin" "${argv[@]}" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    return "$failed"
}

if [[ ${1-} == --in-namespace ]]; then
    bin=$2 root=$3 out=$4 tries_bin=$5
    # shellcheck source-path=SCRIPTDIR source=../e2e/bind-machine.sh
    source "$here/../e2e/bind-machine.sh"
    bind_machine "$root" || exit 2
    cd /
    run_cases "$out" "$bin" "" "${tool_cases[@]}" || exit 2
    : > "$out/done"
    exit 0
fi

[[ $# -eq 3 && ($1 == tool || $1 == report) ]] || die "usage: early-signals.sh tool|report BINARY SIGNAL_TRIES"
program=$1
bin=$(readlink -f -- "$2") || die "no binary at $2"
[[ -f $bin && -x $bin ]] || die "not an executable: $2"
tries_bin=$(readlink -f -- "$3") || die "no binary at $3"
[[ -f $tries_bin && -x $tries_bin ]] || die "not an executable: $3"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-early-signals.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/out"
chmod 755 "$work" "$work/out"
if [[ $program == tool ]]; then
    [[ $EUID -eq 0 ]] || die "needs root: the kernel files are replaced in a private mount namespace"
    problem=$(bash "$here/../e2e/namespace-check.sh") || die "cannot run here: $problem"
    mkdir "$work/root"
    cp -a -- "$here/../fixtures/phone-4x4/start/." "$work/root/"
    cases=("${tool_cases[@]}")
    unshare -m --propagation unchanged "$BASH" "$(readlink -f -- "${BASH_SOURCE[0]}")" --in-namespace \
        "$bin" "$work/root" "$work/out" "$tries_bin" || die "the namespace could not be set up"
    [[ -f $work/out/done ]] || fail "the tries did not complete"
else
    input=$here/../fixtures/server-128/expected/stdout
    [[ -f $input ]] || die "no report at $input"
    cases=("${report_cases[@]}")
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"
    for mode in svg json; do
        "${emu[@]}" "$bin" "--$mode" -o "$work/reference.$mode" "$input" 2> /dev/null ||
            fail "no --$mode output of $input"
    done
    run_cases "$work/out" "$bin" "$input" "${cases[@]}" || die "the tries could not run"
fi

# whole_file FOLDER NAME: FILE as the run writes it when it gets to the end.
whole_file() {
    if [[ $program == tool ]]; then
        grep -q '^power_total:' "$1/run.txt"
    else
        cmp -s "$1/out" "$work/reference.${2%%-*}"
    fi
}

# The cases of a file size limit send nothing: the kernel sends SIGXFSZ.
declare -A signal_numbers=([INT]=2 [TERM]=15 [HUP]=1 [QUIT]=3 [XFSZ]=25 [none]=25)
problems=()
total=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name args delay count signal whom limit outcomes <<< "$entry"
    number=${signal_numbers[$signal]}
    left=0 bad=0 seen=
    for ((n = 0; n < count; n++)); do
        folder=$work/out/$name/$n
        ((++total))
        if compgen -G "$folder/.tolvarin.*" > /dev/null; then
            ((++left))
        fi
        read -r at result < "$folder/result" || result=none
        file=absent
        [[ -e $folder/run.txt || -e $folder/out ]] && file=present
        outcome=other
        if [[ $result == "signal:$number" && $file == absent ]]; then
            outcome=signal
        elif [[ $result == "signal:$number" && $file == present ]] && whole_file "$folder" "$name"; then
            outcome=late
        elif [[ $result == "exit:$((128 + number))" && $file == present ]] && whole_file "$folder" "$name"; then
            outcome=report
        elif [[ $result == exit:0 && $file == present ]] && whole_file "$folder" "$name"; then
            outcome=whole
        fi
        if [[ " $outcomes " != *" $outcome "* ]]; then
            ((++bad))
            seen+=" $n:${at}us:$result:FILE-$file:$(head -c 200 "$folder/stderr" | tr '\n' ' ')"
        fi
    done
    ((left == 0)) || problems+=("$name: $left of $count tries left a temporary file")
    ((bad == 0)) || problems+=("$name: $bad of $count tries ended otherwise than ($outcomes):$seen")
done
((${#problems[@]} == 0)) || fail "$(printf '%s\n' "${problems[@]}")"
echo "early-signals: $program: $total tries in ${#cases[@]} cases, no temporary file left, every run ended as its mode allows"
