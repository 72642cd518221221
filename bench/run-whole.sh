#!/bin/bash
# run-whole.sh BUILD_DIR [OUT_DIR]
#
# Whole runs of the real tolvarin binary against fixture machines, with the
# machine's kernel files replaced in a private mount namespace (unshare -m,
# bind mounts over /sys/devices/system/cpu, /proc/stat, /proc/cpuinfo and
# /mnt), as the end-to-end tests do:
#
#   8 CPUs    tests/fixtures/phone-4x4 (4+4, VR5521K, a deviceId.txt to rewrite)
#             - `tolvarin -t 1`, median wall time and what lies beyond the
#               one-second window (hyperfine);
#             - the pieces of that rest, each alone: the process start and
#               exit (`tolvarin` without arguments, which ends at the command
#               line) and the identification step, the shell pipeline
#               `cat /proc/cpuinfo | grep Hardware > /mnt/data/deviceId.txt`
#               that the tool runs through system();
#             - the same runs with system() stubbed out (LD_PRELOAD), which
#               leaves the tool's own start, work and exit;
#             - peak RSS, heaptrack.
#   8, 128 and 1024 CPUs, generated trees
#             - the whole run against its floor (bench/whole_floor), side by
#               side (bench/alternate_runs): the ratio of their medians beyond
#               the window. FLOOR_ONLY=1 stops after this part.
#   1024 CPUs generated trees, one policy per 4 CPUs and one per CPU
#             - peak RSS of `tolvarin -t 1` (bench/peak_rss: VmHWM of the tool
#               itself at its exit; /usr/bin/time -v for comparison) and the
#               whole run's time.
#
# The counters do not move during the window (the tree is not rewritten), so
# the report holds zeros and not-a-number figures; that changes nothing in
# what the run reads or how long it takes.
#
# BUILD_DIR must hold tolvarin and bench/{make_machine_tree,peak_rss}
# (configure with -DTOLVARIN_BENCHMARKS=ON). TOLVARIN=PATH measures another
# binary of the tool instead (a static build, say). RUNS sets the number of
# timed whole runs (default 20). Results go to OUT_DIR (default
# BUILD_DIR/bench-results); a summary is printed. Needs root and hyperfine.
set -euo pipefail

die() { echo "run-whole: $*" >&2; exit 2; }

# Second stage, inside the private mount namespace: bind ROOT's files over
# the kernel's, then run "$@" there.
if [[ ${1-} == --in-namespace ]]; then
    root=$2
    shift 2
    # shellcheck source=../tests/e2e/bind-machine.sh
    source "$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/../tests/e2e/bind-machine.sh"
    bind_machine "$root"
    cd /
    exec "$@"
fi

[[ $# -ge 1 && $# -le 2 ]] || die "usage: run-whole.sh BUILD_DIR [OUT_DIR]"
[[ $EUID -eq 0 ]] || die "must run as root (unshare -m and bind mounts)"
build=$(readlink -f -- "$1")
out=${2:-$build/bench-results}
mkdir -p -- "$out"
out=$(readlink -f -- "$out")
self=$(readlink -f -- "${BASH_SOURCE[0]}")
repo=$(dirname -- "$(dirname -- "$self")")
bin=$(readlink -f -- "${TOLVARIN:-$build/tolvarin}")
maketree=$build/bench/make_machine_tree
peakrss=$build/bench/peak_rss
noshell=$build/bench/libno_shell_preload.so
runs=${RUNS:-20}
for tool in "$bin" "$maketree" "$peakrss" "$build/bench/whole_floor" "$build/bench/alternate_runs"; do
    [[ -x $tool ]] || die "not built: $tool (configure with -DTOLVARIN_BENCHMARKS=ON and build)"
done
[[ ${FLOOR_ONLY-} ]] || command -v hyperfine >/dev/null || die "hyperfine is not installed (apt-get install hyperfine)"
command -v unshare >/dev/null || die "unshare (util-linux) is not installed"
phone=$repo/tests/fixtures/phone-4x4/start
[[ -d $phone ]] || die "missing fixture $phone"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-whole.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

in_machine() {  # in_machine ROOT COMMAND...
    local root=$1
    shift
    unshare -m --propagation unchanged "$BASH" "$self" --in-namespace "$root" "$@"
}

# The median, in seconds, from a hyperfine CSV export (header, then one row:
# command,mean,stddev,median,user,system,min,max).
csv_median() { awk -F, 'NR == 2 { print $4 }' "$1"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }

mkdir -p "$work/phone"
cp -a -- "$phone/." "$work/phone/"
mkdir -p "$work/phone/mnt/data"

echo "tolvarin: $bin"
echo "machine:  $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, kernel $(uname -r)"
echo

# ---- whole run against its floor --------------------------------------------
# bench/whole_floor makes the system calls of a whole `tolvarin -t 1` run and
# does no parsing or formatting; bench/alternate_runs times the two side by
# side, RATIO_RUNS rounds (default 31), and the ratio of their medians beyond
# the window is the figure the target is judged on (within 1.10 at 128 and
# 1024 CPUs, no slower than the floor at 8). The counters move during the
# window as on a real machine: the tree is reset to its "before" state ahead
# of every run and rewritten to its "after" state while the run sleeps, so
# the report holds real figures, not the not-a-number of a window without
# ticks. The floor writes the same bytes as the tool: its output up to the
# "testing" line before the window, the rest after it.
# The trees live in tmpfs where there is one: rewriting 2000 files on a disk
# file system can stall on its journal for seconds and miss the window.
floorwork=$work
if [[ -d /dev/shm && -w /dev/shm ]]; then
    floorwork=$(mktemp -d /dev/shm/tolvarin-floor.XXXXXX)
    trap 'rm -rf -- "$work" "$floorwork"' EXIT
fi
floor=$build/bench/whole_floor
alternate=$build/bench/alternate_runs
against_floor() {  # against_floor NAME CPUS CPUS_PER_POLICY
    local name=$1 cpus=$2 per=$3
    local root=$floorwork/$name
    local reset="$maketree $root $cpus $per 16 0" flip="$maketree $root $cpus $per 16 1"
    $reset
    in_machine "$root" bash -c "(sleep 0.3; $flip) & \"\$@\"; wait" run "$bin" -t 1 > "$out/output-$name.txt"
    local total first
    total=$(wc -c < "$out/output-$name.txt")
    first=$(LC_ALL=C awk '{ n += length($0) + 1 } /^testing [0-9]+s$/ { print n; exit }' "$out/output-$name.txt")
    [[ -n $first ]] || die "no testing line in $out/output-$name.txt"
    # A floor is only a floor while it makes the tool's system calls: one
    # traced run of each, the same file calls in the same order (paths,
    # sizes and results included), or the ratio means nothing.
    if command -v strace >/dev/null; then
        local calls=openat,open,read,pread64,close,access,faccessat,faccessat2,clock_nanosleep
        local command
        # Traced, the first snapshot of 1024 CPUs takes a good part of a
        # second: a 3-second window keeps the rewrite clear of it.
        for command in tool floor; do
            local argv=("$bin" -t 3)
            [[ $command == floor ]] && argv=("$floor" --kept 3 "$first" "$((total - first))")
            $reset
            in_machine "$root" bash -c "(sleep 1.5; $flip) & strace -o '$out/trace-$name-$command.txt' -e trace=$calls \"\$@\" > /dev/null; wait" \
                run "${argv[@]}"
            # Signal and exit lines (the identification shell's SIGCHLD, each
            # program's own status) and stack addresses are not calls.
            grep -v -e '^+++' -e '^---' "$out/trace-$name-$command.txt" | sed 's/0x[0-9a-f]*/ADDRESS/g' \
                > "$out/trace-$name-$command.calls"
        done
        diff -q "$out/trace-$name-tool.calls" "$out/trace-$name-floor.calls" > /dev/null ||
            die "on $name the floor's system calls differ from the tool's: diff $out/trace-$name-tool.calls $out/trace-$name-floor.calls"
    fi
    # At a real-time priority (the runs inherit it), so the other work on a
    # shared machine preempts neither command; both sleep most of the time.
    local priority=()
    command -v chrt >/dev/null && priority=(chrt -f 50)
    # Against both floors: that of open, read and close at both snapshots,
    # and that of descriptors kept from the first snapshot to the second.
    local kind kept
    for kind in open-read-close kept; do
        kept=()
        [[ $kind == kept ]] && kept=(--kept)
        in_machine "$root" "${priority[@]}" "$alternate" "${RATIO_RUNS:-31}" 1 "$reset" "$flip" -- "$bin" -t 1 \
            -- "$floor" "${kept[@]}" 1 "$first" "$((total - first))" > "$out/floor-$name-$kind.txt"
        printf "  %-16s %-16s tool %8s ms   floor %8s ms   tool / floor %s   (median of the rounds' ratios %s)\n" \
            "$name" "$kind" \
            "$(awk '/: median / { print $3; exit }' "$out/floor-$name-$kind.txt")" \
            "$(awk '/: median / { v = $3 } END { print v }' "$out/floor-$name-$kind.txt")" \
            "$(sed -n 's/^ratio=//p' "$out/floor-$name-$kind.txt")" \
            "$(sed -n "s/^median of the rounds' ratios //p" "$out/floor-$name-$kind.txt")"
    done
}
echo "Whole run against its floors, medians beyond the 1 s window (target: at or below the open-read-close floor):"
against_floor 8cpu_2x4 8 4
against_floor 128cpu_128x1 128 1
against_floor 1024cpu_1024x1 1024 1
[[ ${FLOOR_ONLY-} ]] && exit 0

echo
# ---- 8 CPUs: time -------------------------------------------------------------
hf=(hyperfine -N --style basic)
in_machine "$work/phone" "${hf[@]}" --warmup 3 --runs "$runs" --export-csv "$out/run-8cpu.csv" \
    --export-json "$out/run-8cpu.json" "$bin -t 1" > "$out/run-8cpu.txt"
in_machine "$work/phone" "${hf[@]}" --warmup 10 --runs 200 -i --export-csv "$out/start-exit.csv" \
    "$bin" > "$out/start-exit.txt"
in_machine "$work/phone" "${hf[@]}" --warmup 10 --runs 200 --export-csv "$out/identification.csv" \
    "sh -c 'cat /proc/cpuinfo | grep Hardware > /mnt/data/deviceId.txt'" > "$out/identification.txt"

run=$(csv_median "$out/run-8cpu.csv")
start=$(csv_median "$out/start-exit.csv")
ident=$(csv_median "$out/identification.csv")
beyond=$(awk -v r="$run" 'BEGIN { printf "%.3f", (r - 1) * 1000 }')
echo "8 CPUs (phone-4x4), medians:"
echo "  tolvarin -t 1                 $(ms "$run") ms   beyond the window: $beyond ms (target <= 5)"
echo "  process start and exit        $(ms "$start") ms   (tolvarin without arguments)"
echo "  identification shell step     $(ms "$ident") ms   (sh -c 'cat ... | grep Hardware > ...')"

# The same runs with system() replaced by one that runs nothing (preloaded;
# the fixture already holds an identification file to read): the difference
# is what the shell step costs inside the run. A static binary ignores
# LD_PRELOAD, so this is skipped for it.
if ldd "$bin" >/dev/null 2>&1 && [[ -f $noshell ]]; then
    in_machine "$work/phone" env LD_PRELOAD="$noshell" "${hf[@]}" --warmup 3 --runs "$runs" \
        --export-csv "$out/run-8cpu-no-shell.csv" "$bin -t 1" > "$out/run-8cpu-no-shell.txt"
    quiet=$(csv_median "$out/run-8cpu-no-shell.csv")
    echo "  tolvarin -t 1 without the shell $(ms "$quiet") ms   beyond the window: $(ms "$(awk -v r="$quiet" 'BEGIN { print r - 1 }')") ms"
    echo "  so in the run: shell step     $(ms "$(awk -v r="$run" -v q="$quiet" 'BEGIN { print r - q }')") ms," \
        "the tool's own start, work and exit plus the sleep's overshoot $(ms "$(awk -v q="$quiet" 'BEGIN { print q - 1 }')") ms"
else
    echo "  (no run without the shell step: $bin is static or no_shell_preload is not built)"
fi

# ---- memory -------------------------------------------------------------------
peak() {  # peak NAME ROOT: VmHWM of the tool itself (its mappings in peak-NAME.txt), and what /usr/bin/time -v says
    local name=$1 root=$2
    in_machine "$root" "$peakrss" --maps "$bin" -t 1 > /dev/null 2> "$out/peak-$name.txt"
    local hwm maxrss
    hwm=$(awk '/VmHWM/ { print $3 }' "$out/peak-$name.txt")
    maxrss=-
    if [[ -x /usr/bin/time ]]; then
        in_machine "$root" /usr/bin/time -v "$bin" -t 1 > /dev/null 2> "$out/time-v-$name.txt"
        maxrss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/time-v-$name.txt")
    fi
    printf "  %-18s VmHWM %6s kB   (/usr/bin/time -v, tool and its shell: %s kB)\n" "$name" "$hwm" "$maxrss"
}

"$maketree" "$work/c1024x4" 1024 4
"$maketree" "$work/c1024x1" 1024 1
echo
echo "Peak resident set of tolvarin -t 1 (target < 4096 kB at 1024 CPUs):"
peak 8cpu "$work/phone"
peak 1024cpu_256x4 "$work/c1024x4"
peak 1024cpu_1024x1 "$work/c1024x1"

in_machine "$work/c1024x1" "${hf[@]}" --warmup 1 --runs 5 --export-csv "$out/run-1024cpu.csv" \
    "$bin -t 1" > "$out/run-1024cpu.txt"
echo "  (whole run at 1024 CPUs, one policy each: $(ms "$(csv_median "$out/run-1024cpu.csv")") ms median)"

# ---- heap ---------------------------------------------------------------------
if ! ldd "$bin" >/dev/null 2>&1; then
    echo
    echo "heaptrack: skipped, $bin is statically linked (heaptrack preloads its library)"
elif command -v heaptrack >/dev/null && command -v heaptrack_print >/dev/null; then
    rm -f "$out"/heaptrack.tolvarin.*
    in_machine "$work/phone" heaptrack -o "$out/heaptrack.tolvarin" "$bin" -t 1 > "$out/heaptrack-run.txt" 2>&1 || true
    data=$(ls "$out"/heaptrack.tolvarin.* 2>/dev/null | head -1)
    if [[ -n $data ]]; then
        heaptrack_print "$data" > "$out/heaptrack.txt" 2>&1 || true
        echo
        echo "heaptrack, tolvarin -t 1 on 8 CPUs ($out/heaptrack.txt):"
        grep -E '^(total runtime|calls to allocation functions|temporary memory allocations|peak heap memory consumption|peak RSS|total memory leaked)' \
            "$out/heaptrack.txt" | sed 's/^/  /'
    else
        echo "heaptrack left no data; see $out/heaptrack-run.txt"
    fi
fi
