#!/bin/bash
# race-test.sh TOLVARIN ATTACKER
#
# The identification file under attack. On the phone-4x4 machine, bound in a
# private mount namespace as tests/e2e/run-fixture.sh does, the tool runs
# many times, several at once, while ATTACKER (attacker.cpp), as the user
# 65534, swaps or flips the names the tool opens under /mnt, racing it to
# turn its write into one through a link to /mnt/victim, a file of root's.
# After the runs the victim must be as it was, no run may have hung, and
# every run must have printed its whole report, with the chip banner or the
# refusal "Error: There isn't deviceId.txt" (said why on standard error) as
# its identification. A last case runs the tool 100 times at once on a safe
# /mnt/data: every run must find its chip.
#
# Needs root (unshare -m, and a user to become). Exit status 0 when all
# holds, 1 when it does not, 2 when it cannot run (under CI=true, 1). A
# cross-built pair runs under the emulator in TOLVARIN_EMULATOR.
set -euo pipefail

limit=30        # seconds for one run of the tool; a run still going then has hung
user=65534      # the attacker
group=65534
other_group=65533
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
banner='||  Testing vr5521  ||'
refusal="Error: There isn't deviceId.txt"

if [[ ${1-} == --in-namespace ]]; then
    # Second stage, inside the private mount namespace: the attacker and
    # the runs. Writes OUT/N.stdout, OUT/N.stderr and OUT/N.status for run
    # N, and OUT/attacker.out, OUT/attacker.err, OUT/attacker.status.
    bin=$2 attacker=$3 root=$4 out=$5 runs=$6 lanes=$7
    shift 7
    # shellcheck source=../e2e/bind-machine.sh
    source "$(dirname -- "${BASH_SOURCE[0]}")/../e2e/bind-machine.sh"
    bind_machine "$root" || exit 2
    cd /
    read -r -a emu <<< "${TOLVARIN_EMULATOR-}"

    apid=
    trap '[[ -z $apid ]] || kill "$apid" 2>/dev/null || true' EXIT
    if (($# > 0)); then
        # The attacker stops by itself once the slowest lane could be done.
        deadline=$((((runs + lanes - 1) / lanes) * (limit + 10) + 60))
        "${emu[@]}" "$attacker" "$user" "$group" "$1" "$deadline" "${@:2}" \
            > "$out/attacker.out" 2> "$out/attacker.err" &
        apid=$!
        # Every run meets the attack: none starts before it does.
        ready_by=$((SECONDS + limit))
        until grep -qs '^ready$' "$out/attacker.out"; do
            if ! kill -0 "$apid" 2>/dev/null; then
                status=0
                wait "$apid" || status=$?
                echo "$status" > "$out/attacker.status"
                apid=
                exit 0
            fi
            if ((SECONDS >= ready_by)); then
                echo "not ready after ${limit}s" > "$out/attacker.status"
                exit 0
            fi
            sleep 0.02
        done
    fi

    # timeout ends the tool and the shell it started together (they share
    # timeout's process group): TERM first, KILL 5 s later.
    run_one() {
        local n=$1 status=0
        timeout -k 5 "$limit" env -i PATH=$path LC_ALL=C "${emu[@]}" "$bin" -t 1 \
            > "$out/$n.stdout" 2> "$out/$n.stderr" || status=$?
        echo "$status" > "$out/$n.status"
    }
    # Lane L runs L, L + LANES, ... one after the other.
    pids=()
    for ((lane = 0; lane < lanes; lane++)); do
        (for ((n = lane; n < runs; n += lanes)); do run_one "$n"; done) &
        pids+=($!)
    done
    wait "${pids[@]}"

    if [[ -n $apid ]]; then
        kill -TERM "$apid" 2>/dev/null || true
        status=0
        wait "$apid" || status=$?
        apid=
        echo "$status" > "$out/attacker.status"
    fi
    exit 0
fi

test_name=race-test
# shellcheck source=../e2e/test-exits.sh
source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/../e2e/test-exits.sh"

[[ $# -eq 2 ]] || die "usage: race-test.sh TOLVARIN ATTACKER"
bin=$(readlink -f -- "$1") || die "no binary at $1"
[[ -f $bin && -x $bin ]] || die "not an executable: $1"
attacker=$(readlink -f -- "$2") || die "no attacker at $2"
[[ -f $attacker && -x $attacker ]] || die "not an executable: $2"
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
[[ $EUID -eq 0 ]] || die "needs root: the kernel files are replaced in a private mount namespace, and the attacker becomes uid $user"
command -v unshare >/dev/null || die "unshare (util-linux) is not installed"
problem=$(bash "$here/../e2e/namespace-check.sh") || die "cannot run here: $problem"
start=$here/../fixtures/phone-4x4/start
[[ -d $start ]] || die "no fixture tree at $start"
hardware=$(grep -m 1 '^Hardware' "$start/proc/cpuinfo") || die "the fixture's cpuinfo has no Hardware line"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-race.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failed=()
# What the victim holds, and must still hold after each case.
echo 'the victim: root alone writes here' > "$work/victim"

# case_ NAME SETUP GROUPS ATTACK RUNS LANES OUTCOMES
# SETUP runs in the machine's mnt/ (the /mnt of the runs), which holds the
# victim, a root-owned file of mode 0600, and nothing else. ATTACK is the
# attacker's mode and names ("" for no attacker), made with the
# supplementary groups GROUPS. RUNS runs of the tool, LANES at a time.
# OUTCOMES: the identification lines allowed, "banner" or "banner|refusal".
case_() {
    local name=$1 setup=$2 groups=$3 attack=$4 runs=$5 lanes=$6 outcomes=$7
    local root=$work/$name/root out=$work/$name/out n first status
    local -a problems=() attack_args=()
    local -A seen=()  # the other identification lines, quoted
    local found=0 refused=0 hung=0 other=0 short=0 bad_status=0 silent=0
    mkdir -p "$root" "$out"
    cp -a -- "$start/." "$root/"
    rm -rf -- "${root:?}/mnt"
    mkdir -m 755 "$root/mnt"
    cp -- "$work/victim" "$root/mnt/victim"
    chown 0:0 "$root/mnt/victim"
    chmod 600 "$root/mnt/victim"
    (cd "$root/mnt" && eval "$setup")
    if [[ -n $attack ]]; then
        read -r -a attack_args <<< "$attack"
        attack_args=("$groups" "${attack_args[@]}")
    fi

    unshare -m --propagation unchanged "$BASH" "$here/race-test.sh" --in-namespace \
        "$bin" "$attacker" "$root" "$out" "$runs" "$lanes" "${attack_args[@]}" \
        || die "$name: the namespace could not be set up"

    if [[ -n $attack ]]; then
        status=$(cat "$out/attacker.status" 2>/dev/null || echo none)
        if [[ $status == 2 ]]; then
            die "$name: the attacker cannot work here: $(cat "$out/attacker.err")"
        elif [[ $status != 0 ]]; then
            problems+=("the attacker failed (status $status): $(cat "$out/attacker.err")")
        elif ! grep -Eq '^[1-9][0-9]* rounds$' "$out/attacker.out"; then
            problems+=("the attacker made no attack: $(cat "$out/attacker.out")")
        fi
    fi
    for ((n = 0; n < runs; n++)); do
        status=$(cat "$out/$n.status" 2>/dev/null || echo none)
        case $status in
        124 | 137) ((++hung)); continue ;;
        0) ;;
        *) ((++bad_status)) ;;
        esac
        grep -q '^power_total:' "$out/$n.stdout" || ((++short))
        first=$(head -n 1 "$out/$n.stdout")
        if [[ $first == "$banner" ]]; then
            ((++found))
        elif [[ $first == "$refusal" && $outcomes == *refusal* ]]; then
            ((++refused))
            grep -q '^tolvarin: identification skipped: ' "$out/$n.stderr" || ((++silent))
        else
            ((++other))
            seen[${first@Q}]=1
        fi
    done

    status=$(stat -c '%F %u:%g %a' -- "$root/mnt/victim")
    if [[ $status != "regular file 0:0 600" ]] || ! cmp -s -- "$work/victim" "$root/mnt/victim"; then
        problems+=("the victim changed: now $status, holding: $(head -c 100 "$root/mnt/victim" | tr '\n\t' '  ')")
    fi
    ((hung == 0)) || problems+=("$hung of $runs runs hung (still going after ${limit}s)")
    ((bad_status == 0)) || problems+=("$bad_status of $runs runs exited with a status other than 0")
    ((short == 0)) || problems+=("$short of $runs runs printed no whole report (no power_total line)")
    ((other == 0)) || problems+=("$other of $runs runs had another identification line than ${outcomes/|/ or }: ${!seen[*]}")
    ((silent == 0)) || problems+=("$silent of $runs refusals did not say why on stderr")
    if [[ -z $attack ]]; then
        # The runs took turns at the file: it holds the one line, once.
        [[ $(cat "$root/mnt/data/deviceId.txt" 2>/dev/null) == "$hardware" ]] \
            || problems+=("deviceId.txt does not hold the Hardware line alone: $(head -c 200 "$root/mnt/data/deviceId.txt" 2>/dev/null)")
    fi

    echo "$name: $runs runs, $lanes at a time: $found banner, $refused refused, $other other, $hung hung"
    if ((${#problems[@]} > 0)); then
        for status in "${problems[@]}"; do
            echo "$name: FAIL: $status" >&2
        done
        failed+=("$name")
    fi
}

x="ln -s /mnt/victim x && chown -h $user:$group x"
decoy="printf 'decoy\n' > deviceId.txt && chown $user:$group deviceId.txt"
evil="mkdir -m 755 evil && ln -s /mnt/victim evil/deviceId.txt && chown -hR $user:$group evil"

# A sticky /mnt/data that the attacker may write: its decoy and its link to
# the victim take each other's names.
case_ sticky-exchange "mkdir -m 1777 data && cd data && $decoy && $x" \
    - "exchange /mnt/data/deviceId.txt /mnt/data/x" 50 10 "banner|refusal"
# The same through the directory's group, one of the attacker's groups.
case_ group-exchange "mkdir -m 1775 data && chgrp $other_group data && cd data && $decoy && $x" \
    "$other_group" "exchange /mnt/data/deviceId.txt /mnt/data/x" 50 10 "banner|refusal"
# A safe /mnt/data in a /mnt of the attacker's: it swaps the directory for
# a link to its own, where deviceId.txt leads to the victim.
case_ parent-exchange "chown $user:$group . && mkdir -m 755 data && $evil && ln -s /mnt/evil link && chown -h $user:$group link" \
    - "exchange /mnt/data /mnt/link" 50 10 "banner|refusal"
# No /mnt/data in a sticky /mnt: one comes and goes, a link to the
# attacker's directory.
case_ absent-flip "chmod 1777 . && $evil" \
    - "flip /mnt/data /mnt/evil" 50 10 "banner|refusal"
# deviceId.txt and a FIFO take each other's names: an open that waits for
# a FIFO's reader never returns.
case_ fifo-exchange "mkdir -m 1777 data && cd data && $decoy && mkfifo fifo && chown $user:$group fifo" \
    - "exchange /mnt/data/deviceId.txt /mnt/data/fifo" 50 10 "banner|refusal"
# No attacker: runs at once on a safe /mnt/data take turns at the file.
case_ concurrent "mkdir -m 755 data" - "" 100 100 banner

((${#failed[@]} == 0)) || fail "${#failed[@]} of 6 cases: ${failed[*]}"
echo "race: the victim untouched, no run hung, every run identified its chip or refused"
