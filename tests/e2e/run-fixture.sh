#!/bin/bash
# run-fixture.sh TOLVARIN FIXTURE_DIR OUT_DIR [-- ARG...]
#
# Runs the tolvarin binary for real on one fixture machine. In a private
# mount namespace the fixture's tree is bound over the kernel files the tool
# reads (/sys/devices/system/cpu, /proc/stat, /proc/cpuinfo) and over /mnt,
# where the identification file lives. Once the tool has printed its
# "testing Ns" line (the first snapshot is then complete and the tool is
# asleep), the fixture's end/ files are written in place over the start ones,
# so the second snapshot sees the counters after the window. The ARGs after
# "--", when given, are the tool's command line in place of the fixture's
# (and the run, having no golden, keeps its window lengths).
#
# Writes OUT_DIR/stdout (for a fixture with expected/ run on its own command
# line, the lengths in "measured S.mmms" and "cut short after S.mmms" lines
# written as "S.mmm"), OUT_DIR/stderr, OUT_DIR/status (the exit status),
# OUT_DIR/deviceId.txt when the run left an identification file, and
# OUT_DIR/after when the fixture has an after.sh.
# Exit status: 0 when the tool ran (whatever its own status), 2 for a usage or
# environment problem, 3 when the tool had to be killed after the time limit.
#
# Fixture layout:
#   about         what the machine models
#   args          the command line on one line (default "-t 1")
#   machine       optional: name of a sibling fixture whose tree to run on
#   start/        root-relative tree present when the tool starts
#   end/          root-relative files rewritten in place after "testing Ns"
#                 (or "testing command: ...", after which an empty
#                 mnt/.end-applied is also created for the command to wait on)
#   end2/, end3/  optional: the same for the second, third, ... window of a
#                 series (-n), each after its own "testing Ns" line
#   signal        optional: "SIGNAL K": SIGNAL is sent to the tool's process
#                 group, as a terminal sends it, once window K's end tree is
#                 written, and again until the tool exits
#   build.sh      optional: "build.sh DIR" generates DIR/start and DIR/end
#   setup.sh      optional: "setup.sh ROOT" runs on the copied tree before the
#                 tool starts (modes, owners, FIFOs, links git cannot hold)
#   mounts.sh     optional: "mounts.sh ROOT" runs in the private mount
#                 namespace once the machine is bound, before the tool starts
#                 (mounts only the run sees: a read-only /mnt/data)
#   path          optional: the PATH the tool runs with, on one line, in place
#                 of the standard one (folders of the copied tree's /mnt
#                 for -e's search)
#   end.sh        optional: "end.sh ROOT" runs after end/ is applied (files
#                 or directories that go away during the window)
#   after.sh      optional: "after.sh ROOT" runs once the tool has exited; its
#                 output is OUT_DIR/after
#   busy          optional: root-relative paths, one per line, whose every
#                 read() and pread() fails with EBUSY, as a parked policy's
#                 files do (the tool runs under strace, which injects the
#                 error)
#   efbig         optional: the same for files whose reads fail with EFBIG,
#                 as a devfreq trans_stat larger than a page does
#   gone          optional: root-relative paths, one per line, that end.sh
#                 removes: every pread() of them fails with ENODEV, as a
#                 removed sysfs attribute answers through a descriptor
#                 opened before (strace again; only one of busy, efbig,
#                 gone and again)
#   again         optional: the same with EAGAIN, as cpuinfo_avg_freq
#                 answers for a policy whose CPUs sat idle
#   enodata       optional: the same with ENODATA, as a disabled thermal
#                 zone's temp answers
#   stdout-to     optional: where the tool's standard output goes instead of a
#                 plain file: "full" (/dev/full), "closed", "tmpfs-8k" (a file
#                 on an 8 KiB tmpfs), "pipe-closed" (a pipe whose reader exits
#                 after one byte, SIGPIPE ignored) or "pipe-closed-default"
#                 (the same with SIGPIPE at its default)
#   watch         optional: a root-relative glob of the files to watch for
#                 "testing Ns" instead of standard output (for -o, whose
#                 temporary file has a name of its own: "mnt/out/.tolvarin.*")
#   stepped-clock optional: run the tool built with a window clock that steps
#                 by the window from one snapshot to the next
#                 ($TOLVARIN_STEPPED_CLOCK), so the idle and limit sections'
#                 ratios to the window are the same in every run; without it
#                 their "window S.mmms" is written as "window S.mmms"
#   window-ms     optional: the window a device capture was taken over, in
#                 milliseconds (scripts/capture-device writes it): with
#                 $TOLVARIN_STEPPED_CLOCK set, the clock steps by it
#                 (TOLVARIN_CLOCK_STEP_MS), else the tool keeps the real
#                 clock; either way the window lengths printed are kept
#   expected/     golden stdout, status, deviceId.txt or no-deviceId, and
#                 optionally stderr and after
set -euo pipefail

limit=60   # seconds for the whole run of the tool

die() { echo "run-fixture: $*" >&2; exit 2; }

if [[ ${1-} == --in-namespace ]]; then
    # Second stage, inside the private mount namespace.
    shift
    bin=$1 root=$2 end=$3 out=$4 emulator=$5 fixture=$6 golden=$7
    shift 7
    # shellcheck source=bind-machine.sh
    source "$(dirname -- "${BASH_SOURCE[0]}")/bind-machine.sh"
    bind_machine "$root" || exit 2
    if [[ -f $fixture/mounts.sh ]]; then
        bash "$fixture/mounts.sh" "$root" || exit 2
    fi

    # A fixed argv[0], so the usage text does not depend on the build path,
    # and a plain environment for the tool and the shell it starts. setsid
    # gives the tool a process group of its own (its id is the tool's pid),
    # so a hung run can be killed together with the shell it started.
    cd /
    # The files exist before the tool starts, so the wait below never looks
    # for one that the background shell has not opened yet.
    : > "$out/stdout"
    : > "$out/stderr"
    path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    if [[ -f $fixture/path ]]; then
        read -r path < "$fixture/path"
    fi
    # A non-interactive shell starts background commands with SIGINT and
    # SIGQUIT ignored, and an ignored signal stays ignored across exec; a
    # fixture that sends one gives the tool a terminal's defaults instead.
    defaults=()
    if [[ -f $fixture/signal ]]; then
        defaults=(--default-signal=INT,QUIT)
    fi
    # The stepped clock's step, for a device capture's window.
    clock=()
    if [[ -n ${TOLVARIN_CLOCK_STEP_MS-} ]]; then
        clock=("TOLVARIN_CLOCK_STEP_MS=$TOLVARIN_CLOCK_STEP_MS")
    fi
    if [[ -n $emulator ]]; then
        # A cross-built tool runs under qemu user-mode emulation (the
        # CMAKE_CROSSCOMPILING_EMULATOR of the build), whose -0 sets the
        # argv[0] the tool sees.
        read -r -a emu <<< "$emulator"
        tool=(setsid env "${defaults[@]}" -i PATH=$path LC_ALL=C "${clock[@]}" "${emu[@]}" -0 tolvarin "$bin" "$@")
    else
        tool=(setsid env "${defaults[@]}" -i PATH=$path LC_ALL=C "${clock[@]}" "$BASH" -c 'exec -a tolvarin "$0" "$@"' "$bin" "$@")
    fi
    # Kernel answers a tree on disk cannot give, injected by strace into the
    # listed files' reads and into nothing else. busy: a parked cpufreq
    # policy, whose files the kernel keeps, and they open, but every read()
    # and pread() of them fails with EBUSY (at every snapshot). efbig: a
    # devfreq table larger than a page fails every read with EFBIG (6.2 on).
    # gone: files that end.sh removes during the window; in sysfs a removed
    # attribute answers every read through a descriptor opened before with
    # ENODEV, where a file on disk stays readable through it, so each pread()
    # of them (the tool's reads through descriptors it kept) fails so. again:
    # cpuinfo_avg_freq of a policy whose CPUs all sat idle answers EAGAIN.
    injected= inject= lists=0
    for list in busy efbig gone again enodata; do
        [[ -f $fixture/$list ]] && lists=$((lists + 1))
    done
    ((lists <= 1)) || die "$fixture has more than one of busy, efbig, gone, again and enodata, which one strace run cannot tell apart"
    if [[ -f $fixture/busy ]]; then
        injected=$fixture/busy inject=read,pread64:error=EBUSY
    elif [[ -f $fixture/efbig ]]; then
        injected=$fixture/efbig inject=read,pread64:error=EFBIG
    elif [[ -f $fixture/gone ]]; then
        injected=$fixture/gone inject=pread64:error=ENODEV
    elif [[ -f $fixture/again ]]; then
        injected=$fixture/again inject=read,pread64:error=EAGAIN
    elif [[ -f $fixture/enodata ]]; then
        injected=$fixture/enodata inject=read,pread64:error=ENODATA
    fi
    if [[ -n $injected ]]; then
        paths=()
        while read -r file; do
            [[ -n $file ]] && paths+=(-P "/$file")
        done < "$injected"
        # LeakSanitizer cannot run under ptrace and would end a sanitized
        # build's run with its own error; leaks are checked on every other
        # fixture. The variable is put after env's -i, which clears the rest.
        for ((k = 0; k < ${#tool[@]}; k++)); do
            if [[ ${tool[k]} == LC_ALL=C ]]; then
                tool=("${tool[@]:0:k+1}" ASAN_OPTIONS=detect_leaks=0 "${tool[@]:k+1}")
                break
            fi
        done
        tool=("${tool[@]:0:1}" strace -f -qq -o /dev/null -e trace=read,pread64 -e inject="$inject" "${paths[@]}"
              "${tool[@]:1}")
    fi
    # Where the report goes, and the file to watch for "testing Ns".
    mode=plain
    [[ -f $fixture/stdout-to ]] && read -r mode < "$fixture/stdout-to"
    watch=$out/stdout
    if [[ -f $fixture/watch ]]; then
        read -r watch < "$fixture/watch"
        watch=$root/$watch
    fi
    case $mode in
    plain) "${tool[@]}" >"$out/stdout" 2>"$out/stderr" & ;;
    full) "${tool[@]}" >/dev/full 2>"$out/stderr" & ;;
    closed) "${tool[@]}" >&- 2>"$out/stderr" & ;;
    tmpfs-8k)
        mkdir "$root/.small"
        mount -t tmpfs -o size=8k,mode=0700 tmpfs "$root/.small"
        watch=$root/.small/stdout
        "${tool[@]}" >"$watch" 2>"$out/stderr" &
        ;;
    pipe-closed | pipe-closed-default)
        mkfifo "$root/.pipe"
        # The reader takes the first byte and exits; the next write after
        # that meets a pipe without a reader.
        head -c 1 <"$root/.pipe" >"$out/stdout" &
        if [[ $mode == pipe-closed ]]; then
            (trap '' PIPE && exec "${tool[@]}") >"$root/.pipe" 2>"$out/stderr" &
        else
            (trap - PIPE && exec "${tool[@]}") >"$root/.pipe" 2>"$out/stderr" &
        fi
        ;;
    *) echo "run-fixture: unknown stdout-to mode: $mode" >&2; exit 2 ;;
    esac
    pid=$!
    deadline=$((SECONDS + limit))

    # The first snapshot of window k is complete once its k-th "testing Ns"
    # (or "testing command: ...") line is out; window k's end tree is then
    # written: end/ for the first, end2/, end3/, ... for those of a series.
    # The line may follow a message that ends without a line break, so it is
    # not always at the start of a line.
    testing='testing -?[0-9]+s$|testing command: '
    signal= signal_after=
    if [[ -f $fixture/signal ]]; then
        read -r signal signal_after < "$fixture/signal"
    fi
    applied=0
    while kill -0 "$pid" 2>/dev/null; do
        # shellcheck disable=SC2086 # $watch may be a glob
        seen=$(grep -Ehs "$testing" $watch | wc -l || true)
        while ((applied < seen)); do
            ((applied += 1))
            tree_end=$end
            ((applied == 1)) || tree_end=$end$applied
            if [[ -d $tree_end ]]; then
                # cp opens existing files with O_TRUNC and keeps their inode,
                # which the file bind mounts (/proc/stat) need.
                cp -R --no-preserve=all "$tree_end/." "$root/"
            fi
            if [[ -f $fixture/end.sh ]] && ((applied == 1)); then
                bash "$fixture/end.sh" "$root"
            fi
            # A command under --exec may wait for this before it ends.
            # shellcheck disable=SC2086 # $watch may be a glob
            if grep -Eqs 'testing command: ' $watch; then
                : > "$root/mnt/.end-applied"
            fi
        done
        if [[ -n $signal ]] && ((applied >= signal_after)); then
            # To the whole group, as a terminal sends it, and again until the
            # tool has exited: the first may come before the command exists.
            kill -s "$signal" -- "-$pid" 2>/dev/null || true
        elif ((applied > 0)) && [[ ! -d $end$((applied + 1)) ]]; then
            break
        fi
        ((SECONDS < deadline)) || break
        sleep 0.02
    done
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        echo timeout > "$out/status"
        echo "run-fixture: tolvarin still running after ${limit}s, killed" >&2
        exit 3
    fi
    status=0
    wait "$pid" || status=$?
    wait  # the pipe's reader, if any
    if [[ $mode == tmpfs-8k ]]; then
        cp "$watch" "$out/stdout"
    fi
    # shellcheck disable=SC2086 # $watch may be a glob
    if ((applied == 0)) && grep -Eqs 'testing -?[0-9]+s$' $watch; then
        echo "run-fixture: \"testing\" showed only when tolvarin exited (stdout not flushed" \
             "before the sleep?), so the second snapshot saw the start counters" >&2
    fi
    echo "$status" > "$out/status"
    # The measured length of a window is the one figure that differs from
    # run to run: the goldens hold "S.mmms" in its place. A run that has no
    # golden to meet (a device capture, a command line of the caller's)
    # keeps the lengths it printed.
    if [[ -d $fixture/expected && $golden == true ]]; then
        sed -i -E 's/(measured|cut short after) [0-9]+\.[0-9]{3}s$/\1 S.mmms/' "$out/stdout"
        if [[ ! -f $fixture/stepped-clock && ! -f $fixture/window-ms ]]; then
            sed -i -E 's/^((idle states|frequency limits|delivered frequency): window) [0-9]+\.[0-9]{3}s/\1 S.mmms/' "$out/stdout"
        fi
    fi
    if [[ -f $root/mnt/data/deviceId.txt && ! -L $root/mnt/data/deviceId.txt ]]; then
        cp "$root/mnt/data/deviceId.txt" "$out/deviceId.txt"
    fi
    if [[ -f $fixture/after.sh ]]; then
        bash "$fixture/after.sh" "$root" > "$out/after" 2>&1
    fi
    exit 0
fi

[[ $# -eq 3 || ( $# -ge 4 && $4 == -- ) ]] || die "usage: run-fixture.sh TOLVARIN FIXTURE_DIR OUT_DIR [-- ARG...]"
bin=$(readlink -f -- "$1") || die "no binary at $1"
[[ -f $bin && -x $bin ]] || die "not an executable: $1"
fixture=$(readlink -f -- "$2") || die "no fixture at $2"
[[ -d $fixture ]] || die "not a fixture directory: $2"
mkdir -p -- "$3"
out=$(readlink -f -- "$3")
self=$(readlink -f -- "${BASH_SOURCE[0]}")

if [[ $EUID -ne 0 ]]; then
    die "must run as root: the kernel files are replaced in a private mount namespace (unshare -m)"
fi
command -v unshare >/dev/null || die "unshare (util-linux) is not installed"

step_ms=
if [[ -f $fixture/window-ms ]]; then
    read -r step_ms < "$fixture/window-ms" || true
    [[ $step_ms =~ ^[1-9][0-9]*$ ]] || die "$fixture/window-ms holds no window in milliseconds: $step_ms"
    if [[ -n ${TOLVARIN_STEPPED_CLOCK-} ]]; then
        bin=$(readlink -f -- "$TOLVARIN_STEPPED_CLOCK") || die "no binary at $TOLVARIN_STEPPED_CLOCK"
    else
        step_ms=
    fi
elif [[ -f $fixture/stepped-clock ]]; then
    [[ -n ${TOLVARIN_STEPPED_CLOCK-} ]] || die "the fixture needs \$TOLVARIN_STEPPED_CLOCK (tolvarin-stepped-clock)"
    bin=$(readlink -f -- "$TOLVARIN_STEPPED_CLOCK") || die "no binary at $TOLVARIN_STEPPED_CLOCK"
fi

tree=$fixture
if [[ -f $fixture/machine ]]; then
    read -r name < "$fixture/machine" || true
    tree=$(dirname -- "$fixture")/$name
    [[ -d $tree ]] || die "$fixture/machine names a missing fixture: $name"
fi

args=(-t 1)
golden=true
if (($# > 3)); then
    args=("${@:5}")
    golden=false
elif [[ -f $fixture/args ]]; then
    line=
    read -r line < "$fixture/args" || true
    read -r -a args <<< "$line"
fi

rm -f -- "$out/stdout" "$out/stderr" "$out/status" "$out/deviceId.txt" "$out/after"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-e2e.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

if [[ -f $tree/build.sh ]]; then
    bash "$tree/build.sh" "$work/gen" > "$work/build.log" 2>&1 \
        || { cat "$work/build.log" >&2; die "$tree/build.sh failed"; }
    start=$work/gen/start end=$work/gen/end
else
    start=$tree/start end=$tree/end
fi
[[ -d $start ]] || die "fixture has no start tree: $tree"
mkdir -p "$work/root"
cp -a -- "$start/." "$work/root/"
# Without mnt/ in the fixture the run sees an empty /mnt: no /mnt/data.
mkdir -p "$work/root/mnt"
# The tool checks the owner and mode of /mnt and /mnt/data: they start as a
# root-owned tree under umask 022 would have them, whoever checked the
# sources out and with whatever umask (setup.sh sets a fixture's own).
for d in "$work/root/mnt" "$work/root/mnt/data"; do
    if [[ -d $d && ! -L $d ]]; then
        chown 0:0 -- "$d" && chmod go-w -- "$d"
    fi
done
for f in sys/devices/system/cpu/possible proc/stat proc/cpuinfo; do
    [[ -e $work/root/$f ]] || die "fixture start tree lacks $f: $tree"
done
if [[ -f $fixture/setup.sh ]]; then
    bash "$fixture/setup.sh" "$work/root" || die "$fixture/setup.sh failed"
fi

rc=0
# Propagation is made private inside, by bind_machine (see bind-machine.sh).
TOLVARIN_CLOCK_STEP_MS=$step_ms unshare -m --propagation unchanged "$BASH" "$self" --in-namespace \
    "$bin" "$work/root" "$end" "$out" "${TOLVARIN_EMULATOR-}" "$fixture" "$golden" "${args[@]}" || rc=$?
exit "$rc"
