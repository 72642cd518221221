#!/bin/bash
# series-file-test.sh TOLVARIN TOLVARIN_REPORT FIXTURES
#
# tolvarin -n COUNT -o FILE on the phone-4x4 fixture machine (bound over the
# kernel's files in a private mount namespace, as run-fixture.sh does): FILE
# stands under its name once the first window is whole and grows by one
# whole block per window. The file is polled every 20 ms, with generous
# deadlines, never timed: each look must find whole blocks only (the
# companion reads every one, and there are as many runs as blocks; a look
# that lands inside the write of a block looks again), and the counts seen
# must go 1, 2, 3 without skipping one.
#   kill     -n 5 -t 1: blocks 1, 2 and 3 seen in turn, then SIGKILL: the
#            file keeps its whole blocks (three, or four had the fourth
#            window ended before the kill landed) and no temporary file is
#            left
#   replace  an existing FILE stays as it was, byte for byte, until the
#            first window is whole; then it holds that window
#   term     SIGTERM in the third window: the file ends with the window
#            cut short, after two whole ones
# Exit 0 passed, 1 failed, 2 this machine cannot run it (not root, no
# unshare; under CI=true that is a failure).
set -euo pipefail

if [[ ${1-} == --in-namespace ]]; then
    shift
    bin=$1 report=$2 fixtures=$3 work=$4
    # A cross-built tool and companion run under their emulator.
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"
    # shellcheck source=bind-machine.sh
    source "$(dirname -- "${BASH_SOURCE[0]}")/bind-machine.sh"
    mkdir -p "$work/root"
    cp -a -- "$fixtures/phone-4x4/start/." "$work/root/"
    chown 0:0 "$work/root/mnt" "$work/root/mnt/data" && chmod go-w "$work/root/mnt" "$work/root/mnt/data"
    bind_machine "$work/root" || exit 2
    out=$work/out
    mkdir -m 0755 "$out"
    failures=0
    fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

    # blocks FILE: the number of whole blocks FILE holds, or "partial" when
    # it ends inside one: every block ends its report with the power_total
    # line and an empty line, and the companion reads them all back as runs.
    blocks() {
        local count
        count=$(grep -c '^power_total:' "$1" || true)
        if ((count == 0)) || [[ $(tail -c 2 "$1" | od -An -c | tr -d ' ') != '\n\n' ]]; then
            echo partial
            return
        fi
        if ! "${emu[@]}" "$report" --json "$1" > "$work/parsed.json" 2>"$work/parsed.err" ||
            [[ $(grep -o '"trusted":' "$work/parsed.json" | wc -l) != "$count" ]] ||
            grep -q '"report": null' "$work/parsed.json"; then
            echo partial
            return
        fi
        echo "$count"
    }
    # start ARG...: the tool in the background, in a process group of its own.
    start() {
        setsid env -i PATH=/usr/bin:/bin LC_ALL=C "${emu[@]}" "$bin" "$@" >"$work/stdout" 2>"$work/stderr" &
        pid=$!
    }
    # watch FILE UNTIL: polls FILE until it holds UNTIL whole blocks (or
    # the tool ends, or 60 s pass); says each count seen, in order, in
    # $seen, and fails on a look at a partial block.
    watch() {
        local file=$1 until=$2 deadline=$((SECONDS + 60)) now last=
        seen=
        while ((SECONDS < deadline)); do
            if [[ -f $file ]]; then
                now=$(blocks "$file")
                # A look may land inside the write of a block (the kernel
                # copies it page by page); one that still ends inside a
                # block a fifth of a second later is a file that grew by
                # less than a block.
                [[ $now != partial ]] || { sleep 0.2; now=$(blocks "$file"); }
                if [[ $now == partial ]]; then
                    fail "$file was seen ending inside a block: $(tail -c 200 "$file")"
                    return
                fi
                if [[ $now != "$last" ]]; then
                    seen+="$now "
                    last=$now
                fi
                ((now >= until)) && return
            fi
            kill -0 "$pid" 2>/dev/null || return
            sleep 0.02
        done
    }
    leftovers() { find "$out" -name '.tolvarin.*' | wc -l; }

    # kill
    file=$out/series.txt
    start -n 5 -t 1 -o "$file"
    watch "$file" 3
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ $seen == "1 2 3 " ]] || fail "kill: the counts of whole blocks seen were \"$seen\", not 1, 2, 3 in turn"
    left=$(blocks "$file")
    [[ $left == 3 || $left == 4 ]] || fail "kill: after SIGKILL the file holds $left blocks, not the three finished"
    (($(leftovers) == 0)) || fail "kill: a temporary file was left: $(ls -A "$out")"
    echo "series-file: kill: blocks seen $seen; after SIGKILL $left whole blocks"

    # replace
    file=$out/existing.txt
    printf 'the file of an earlier run\n' > "$file"
    before=$(cat "$file")
    start -n 2 -t 1 -o "$file"
    deadline=$((SECONDS + 60))
    while [[ $(cat "$file") == "$before" ]] && kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
        sleep 0.02
    done
    [[ -f $file ]] || fail "replace: the file went away"
    first=$(blocks "$file")
    [[ $first == 1 || $first == 2 ]] || fail "replace: the old file was replaced by $first blocks, not the first window"
    wait "$pid" || true
    [[ $(blocks "$file") == 2 ]] || fail "replace: the finished series holds $(blocks "$file") blocks, not 2"
    (($(leftovers) == 0)) || fail "replace: a temporary file was left: $(ls -A "$out")"
    echo "series-file: replace: the earlier file stood until the first window was whole"

    # term
    file=$out/term.txt
    start -n 5 -t 1 -o "$file"
    watch "$file" 2
    kill -TERM "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [[ $status == 143 ]] || fail "term: status $status, not 143 (128 + SIGTERM)"
    [[ $(blocks "$file") == 3 ]] || fail "term: the file holds $(blocks "$file") blocks, not two and the cut one"
    grep -Eq '^cut short after [0-9]+\.[0-9]{3}s$' "$file" || fail "term: no \"cut short after\" line"
    (($(leftovers) == 0)) || fail "term: a temporary file was left: $(ls -A "$out")"
    echo "series-file: term: two whole windows and the cut one"
    ((failures == 0))
    exit
fi

bin=$(readlink -f -- "$1") report=$(readlink -f -- "$2") fixtures=$(readlink -f -- "$3")
cannot() {
    echo "series-file: cannot run here: $*" >&2
    [[ ${CI-} == true || ${CI-} == 1 ]] && exit 1
    exit 2
}
[[ $EUID -eq 0 ]] || cannot "must run as root, for a private mount namespace"
command -v unshare >/dev/null || cannot "unshare (util-linux) is missing"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-series-file.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
status=0
unshare -m --propagation unchanged "$BASH" "${BASH_SOURCE[0]}" --in-namespace "$bin" "$report" "$fixtures" "$work" ||
    status=$?
[[ $status != 2 ]] || cannot "the fixture machine could not be bound (see above)"
exit "$status"
