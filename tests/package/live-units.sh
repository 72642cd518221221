#!/bin/bash
# live-units.sh DEB ROOT_DIR
#
# The package's service and timer under a real systemd: a minimal Debian 12
# (debootstrap, kept in ROOT_DIR between runs) with systemd and Debian's
# prometheus-node-exporter, the package installed into it, booted with
# systemd-nspawn. The timer is enabled as the README says, and the test waits
# for the first export to reach node_exporter's /metrics over HTTP on
# 127.0.0.1: the service ran to its end under all its hardening, kept its
# report under /var/lib/tolvarin/reports and replaced the textfile
# collector's file, and the exporter read it without a scrape error. A
# second run, started by the timer a second after the first, shows the export
# refreshed (its window shortened to 2 s by a drop-in, so the test need not
# wait another minute; the units themselves are as shipped). Then runs that
# fail: one past its TimeoutStartSec (stopped, the result "timeout") and one
# whose export cannot be written (status 1); after each the timer starts the
# next run, and once the export can be written one lands again (some 15 s).
# Then the settings of /etc/default/tolvarin as a user sets them (a 2 s
# window, the idle and limits sections, a power profile and its voltage) on
# a CPU tree of the test's own: node_exporter serves the power in watts and
# tolvarin_energy_joules_total growing run by run, and a changed model
# starts a new series.
#
# The container shares the host's network (no network of its own to set
# up); its exporter listens on a free port of 127.0.0.1 only. The host needs
# no system bus: the container is not registered with machined.
# Exit status: 0 passed, 1 failed, 77 the environment cannot do it (no
# debootstrap or nspawn, "/" not a mount point, nspawn cannot start a
# container here, the boot failed before systemd ran); the reason is then
# printed and also left in ROOT_DIR/cannot-run.
#
# The container is stopped on every way out of this script (a failure, a
# skip, an interrupt, SIGTERM from a timeout): systemd in it is told to power
# off, and whatever is still running after 30 s is killed with the
# container's PID namespace.
set -euo pipefail

deb=$(readlink -f -- "$1")
root_dir=$(mkdir -p -- "$2" && readlink -f -- "$2")
root=$root_dir/root
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
log=$root_dir/log
mkdir -p "$log"

rm -f -- "$root_dir/cannot-run"

fail() { echo "live-units: $*" >&2; exit 1; }
cannot() {
    echo "live-units: cannot run here: $*" >&2
    echo "$*" > "$root_dir/cannot-run"
    exit 77
}

for tool in debootstrap systemd-nspawn nsenter findmnt pgrep curl; do
    command -v "$tool" >/dev/null || cannot "$tool is missing (apt-get install debootstrap systemd-container util-linux procps curl)"
done

# systemd-nspawn makes "/" a slave mount before it sets up the container,
# which fails where "/" is not the root of a mount (a chroot entered through
# a plain directory). Making it one from in here would take a mount on the
# mount that holds this root, which cannot be named, nor made private, from
# inside, so that mount could show on the host; the test says what to do
# instead, as tests/e2e/namespace-check.sh does.
if [[ -z $(findmnt -n -o TARGET --mountpoint / 2>/dev/null) ]]; then
    cannot "\"/\" is not a mount point here (a chroot entered through a plain directory), and" \
        "systemd-nspawn needs it to be one; enter the chroot through a directory that is one" \
        "(mount --bind DIR DIR; chroot DIR)"
fi

# A root from an earlier run is reused only when it is whole.
if [[ ! -f $root/.complete ]]; then
    rm -rf -- "$root"
    echo "live-units: debootstrap bookworm from $mirror (a minute or two)"
    debootstrap --variant=minbase \
        --include=systemd,systemd-sysv,dbus,prometheus-node-exporter,ca-certificates \
        bookworm "$root" "$mirror" >"$log/debootstrap" 2>&1 ||
        { tail -5 "$log/debootstrap" >&2; cannot "debootstrap failed (its log: $log/debootstrap)"; }
    touch "$root/.complete"
fi

nspawn=(systemd-nspawn --quiet --register=no --keep-unit -D "$root")
if ! "${nspawn[@]}" --pipe /bin/true >"$log/nspawn-check" 2>&1; then
    cat "$log/nspawn-check" >&2
    cannot "systemd-nspawn cannot start a container here: $(tail -1 "$log/nspawn-check")" \
        "(in a chroot: bind /proc, /sys with its cgroup mounts (mount --rbind /sys), /dev and /run into it)"
fi

# The package, and a clean slate for what the service writes. An earlier
# run's package is purged first, so that its edited /etc/default/tolvarin (a
# conffile, which an upgrade would keep) goes with it.
"${nspawn[@]}" --pipe dpkg --purge tolvarin >"$log/purge" 2>&1 || { cat "$log/purge" >&2; fail "dpkg --purge failed in the container"; }
cp -- "$deb" "$root/root/tolvarin.deb"
"${nspawn[@]}" --pipe dpkg -i /root/tolvarin.deb >"$log/dpkg" 2>&1 || { cat "$log/dpkg" >&2; fail "dpkg -i failed in the container"; }
rm -f -- "$root/root/tolvarin.deb"
rm -rf -- "$root/var/lib/tolvarin" "$root/etc/systemd/system/tolvarin.service.d"
rm -f -- "$root/var/lib/prometheus/node-exporter/tolvarin.prom"
install -d -m 0755 "$root/mnt/data"
rm -f -- "$root/mnt/data/deviceId.txt"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) ||
    port=$((20000 + RANDOM % 20000))
# Debian's exporter with its own textfile folder (the default), on loopback.
echo "ARGS=\"--web.listen-address=127.0.0.1:$port\"" > "$root/etc/default/prometheus-node-exporter"
# The timer starts only when enabled, as on a real machine.
rm -f -- "$root/etc/systemd/system/timers.target.wants/tolvarin.timer"

# The booted container: systemd-nspawn in a session of its own, so that a
# signal meant for the test's process group does not reach it first, and
# systemd as its child, the init of the container's PID namespace.
nspawn_pid=
container_init=
stop_container() {
    trap '' INT TERM HUP
    # A signal between the start and the assignment of nspawn_pid.
    [[ -n $nspawn_pid || -z ${launched+set} ]] || nspawn_pid=$!
    [[ -n $nspawn_pid ]] || return 0
    local pid
    if kill -0 "$nspawn_pid" 2>/dev/null; then
        # SIGRTMIN+4 asks systemd to power off; a child of nspawn that is
        # not yet systemd ends on it. Sent from here, so it reaches the
        # container whatever state it is in.
        for pid in $container_init $(pgrep -P "$nspawn_pid" || true); do
            kill -s RTMIN+4 "$pid" 2>/dev/null || true
        done
        for _ in $(seq 60); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.5; done
    fi
    if kill -0 "$nspawn_pid" 2>/dev/null; then
        echo "live-units: the container did not power off within 30 s; killing it" >&2
        # Killing the init of a PID namespace kills everything in it.
        for pid in $(pgrep -P "$nspawn_pid" || true); do kill -KILL "$pid" 2>/dev/null || true; done
        kill -KILL -- -"$nspawn_pid" 2>/dev/null || true
    fi
    wait "$nspawn_pid" 2>/dev/null || true
    # The container's init outlives nspawn only when nspawn itself was
    # killed; it is ours if it still runs in a PID namespace of its own.
    if [[ -n $container_init ]] && kill -0 "$container_init" 2>/dev/null &&
        [[ $(readlink "/proc/$container_init/ns/pid" 2>/dev/null) != "$(readlink /proc/self/ns/pid)" ]]; then
        kill -KILL "$container_init" 2>/dev/null || true
    fi
}
trap stop_container EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

launched=
setsid "${nspawn[@]}" --console=pipe -b --machine="tolvarin-test-$$" </dev/null >"$log/boot" 2>&1 &
nspawn_pid=$!

# A command in the container: its namespaces, and its root and working
# folder as well (-r -w). Entering the mount namespace alone puts the command
# at the root of that namespace's whole mount tree: the container's root when
# nspawn was started from the machine's own "/", but the machine's real root,
# outside the chroot, when it was started in a chroot.
in_container() {
    nsenter -t "$container_init" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SYSTEMD_PAGER= SYSTEMD_COLORS=0 "$@"
}

for _ in $(seq 60); do
    container_init=$(pgrep -P "$nspawn_pid" -x systemd || true)
    [[ -n $container_init ]] && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.5
done
[[ -n $container_init ]] || { tail -20 "$log/boot" >&2; cannot "systemd-nspawn did not boot the container (its log: $log/boot)"; }
state=
for _ in $(seq 120); do
    state=$(in_container systemctl is-system-running 2>/dev/null || true)
    [[ $state == running || $state == degraded ]] && break
    sleep 0.5
done
[[ $state == running || $state == degraded ]] || { tail -20 "$log/boot" >&2; fail "the container's systemd did not finish booting ($state)"; }
[[ $state == running ]] || in_container systemctl --failed --no-legend >&2 || true

in_container systemctl restart prometheus-node-exporter.service
in_container systemctl enable --now tolvarin.timer >/dev/null 2>&1 || fail "systemctl enable --now tolvarin.timer failed"

# wait_for SECONDS COMMAND...: COMMAND polled every half second.
wait_for() {
    local n=$(($1 * 2))
    shift
    for _ in $(seq "$n"); do "$@" && return 0; sleep 0.5; done
    "$@"
}

# A run's settings are fixed when it starts: once the first runs (as
# shipped, a 60-second window), a drop-in shortens the window of the runs
# after it to 2 s, so the refresh below comes seconds after the first
# export, not another minute.
running() { [[ $(in_container systemctl show -P ActiveState tolvarin.service) == activating ]]; }
wait_for 10 running || fail "the timer did not start tolvarin.service within 10 s of being enabled"
mkdir -p "$root/etc/systemd/system/tolvarin.service.d"
printf '[Service]\nEnvironment=TOLVARIN_WINDOW=2\n' > "$root/etc/systemd/system/tolvarin.service.d/window.conf"
in_container systemctl daemon-reload

# metric NAME: the value of an unlabelled sample of the scrape in $metrics.
metric() { awk -v name="$1" '$1 == name { print $2 }' <<<"$metrics"; }
scrape() { metrics=$(curl -fsS --max-time 5 "http://127.0.0.1:$port/metrics" 2>/dev/null || true); }

# The first run: a 60-second window, then the export.
metrics=
for _ in $(seq 100); do
    scrape
    [[ -n $(metric tolvarin_run_window_seconds) ]] && break
    sleep 1.5
done
if [[ -z $(metric tolvarin_run_window_seconds) ]]; then
    in_container systemctl status --no-pager tolvarin.service tolvarin.timer >&2 || true
    in_container journalctl --no-pager -u tolvarin.service >&2 || true
    fail "no tolvarin_ metric in node_exporter's /metrics within 150 s of enabling the timer"
fi
in_container journalctl --no-pager -u tolvarin.service >"$log/journal-1" 2>&1 || true
[[ $(metric node_textfile_scrape_error) == 0 ]] || fail "node_textfile_scrape_error is $(metric node_textfile_scrape_error), not 0"
[[ $(metric tolvarin_run_window_seconds) == 60 ]] || fail "tolvarin_run_window_seconds is $(metric tolvarin_run_window_seconds), not 60"
result=$(in_container systemctl show -P Result tolvarin.service)
[[ $result == success ]] || fail "tolvarin.service ended with result $result"
mapfile -t reports < <(find "$root/var/lib/tolvarin/reports" -name '*Z.txt' -type f)
((${#reports[@]} >= 1)) || fail "no report kept under /var/lib/tolvarin/reports"
grep -qx 'testing 60s' "${reports[0]}" || fail "the kept report ${reports[0]} has no 'testing 60s' line"
[[ $(stat -c %a "$root/var/lib/prometheus/node-exporter/tolvarin.prom") == 644 ]] ||
    fail "the export is not 0644, so node_exporter's own user may not read it"
grep -q '^tolvarin_run_trusted' <<<"$metrics" || fail "tolvarin_run_trusted is not exported"
for name in tolvarin_run_trusted tolvarin_run_busy_time_measured tolvarin_run_power_available; do
    grep -E "^$name( |\{)" <<<"$metrics" | sed 's/^/live-units: scraped: /'
done

# The timer's second run, with a 2-second window, replaces the export.
for _ in $(seq 100); do
    scrape
    [[ $(metric tolvarin_run_window_seconds) == 2 ]] && break
    sleep 1.5
done
in_container journalctl --no-pager -u tolvarin.service >"$log/journal-2" 2>&1 || true
[[ $(metric tolvarin_run_window_seconds) == 2 ]] ||
    fail "the timer's next run did not refresh the export within 150 s (window still $(metric tolvarin_run_window_seconds))"
[[ $(metric node_textfile_scrape_error) == 0 ]] || fail "node_textfile_scrape_error is $(metric node_textfile_scrape_error) after the refresh"
if grep -E 'SIGSYS|status=31|Bad system call|Permission denied|Read-only file system' "$log/journal-1" "$log/journal-2"; then
    fail "the service's journal shows a sandbox refusal"
fi

# Runs that fail. A drop-in of the test's own adds an ExecStopPost= that
# notes how each run ended ($SERVICE_RESULT is what `systemctl show -P
# Result` says until the next run starts, a second later: too short to be
# polled for reliably). The timer and the service are stopped while it is
# put in place (the only one: the 2-second window's goes), so that no run in
# flight mixes the old settings with the new, and the timer is started
# again: OnActiveSec= starts its first run, every later one is
# OnUnitInactiveSec='s. A run stopped, by systemctl stop or by its timeout,
# must not leave its unfinished report behind.
dropin=$root/etc/systemd/system/tolvarin.service.d/test.conf
ends=/var/lib/tolvarin/test-ends
# reports NAME: how many files named NAME (a pattern) the reports folder holds.
reports() { find "$root/var/lib/tolvarin/reports" -maxdepth 1 -name "$1" -type f | wc -l; }
restart_with() {
    in_container systemctl stop tolvarin.timer tolvarin.service
    [[ $(reports '.tolvarin.*') == 0 ]] || fail "a stopped run left its unfinished report under /var/lib/tolvarin/reports"
    rm -f -- "${dropin%/*}"/*.conf
    # shellcheck disable=SC2016 # $$ is systemd's own escape of $, for the shell.
    printf '[Service]\n%s\nExecStopPost=-/bin/sh -c '\''echo "$$INVOCATION_ID $$SERVICE_RESULT $$EXIT_CODE $$EXIT_STATUS" >> %s'\''\n' \
        "$1" "$ends" > "$dropin"
    rm -f -- "$root$ends"
    in_container systemctl daemon-reload
    in_container systemctl reset-failed tolvarin.service 2>/dev/null || true
    in_container systemctl start tolvarin.timer
}
# ended RESULT CODE STATUS: the invocation id of the first run that ended so.
ended() { awk -v r="$1" -v c="$2" -v s="$3" '$2 == r && $3 == c && $4 == s { print $1; exit }' "$root$ends" 2>/dev/null || true; }
invocation() { in_container systemctl show -P InvocationID tolvarin.service; }
# started_after ID: a run other than ID has started since.
started_after() { local now; now=$(invocation); [[ -n $now && $now != "$1" ]]; }
ends_so_far() { sed 's/^/live-units: run ended: /' "$root$ends" 2>/dev/null || true; }
timer_active() {
    local state
    state=$(in_container systemctl show -P ActiveState tolvarin.timer)
    [[ $state == active ]] || fail "tolvarin.timer is $state after $1"
}

# A run longer than its start timeout: stopped and failed with the result
# "timeout", its unfinished report removed, and the timer starts the next
# run all the same.
started=$SECONDS
restart_with $'TimeoutStartSec=2s\nEnvironment=TOLVARIN_WINDOW=30'
kept_before=$(reports '*Z.txt')
timed_out() { [[ -n $(ended timeout killed TERM) ]]; }
wait_for 15 timed_out ||
    { ends_so_far >&2; fail "no run of a 30 s window ended with the result timeout within 15 s of a 2 s TimeoutStartSec"; }
id=$(ended timeout killed TERM)
wait_for 10 started_after "$id" ||
    { ends_so_far >&2; fail "the timer started no run within 10 s of the one that timed out"; }
timer_active "a run that timed out"
[[ $(reports '*Z.txt') == "$kept_before" ]] || fail "a run that timed out left a report"
ends_so_far

# A run whose export fails (its textfile folder does not exist): the export
# script ends with status 1, and the timer starts the next run; once the
# export can be written again, the next export lands in node_exporter.
restart_with $'Environment=TOLVARIN_WINDOW=1 TOLVARIN_TEXTFILE=/nonexistent/tolvarin.prom'
export_failed() { [[ -n $(ended exit-code exited 1) ]]; }
wait_for 15 export_failed ||
    { ends_so_far >&2; fail "no run with an unwritable export ended with status 1 within 15 s"; }
id=$(ended exit-code exited 1)
wait_for 10 started_after "$id" ||
    { ends_so_far >&2; fail "the timer started no run within 10 s of the one that failed"; }
timer_active "a failed run"
ends_so_far
printf '[Service]\nEnvironment=TOLVARIN_WINDOW=3\n' > "$dropin"
in_container systemctl daemon-reload
exported() { scrape; [[ $(metric tolvarin_run_window_seconds) == 3 ]]; }
wait_for 20 exported ||
    { ends_so_far >&2; fail "no export within 20 s of the failed runs (window $(metric tolvarin_run_window_seconds), not 3)"; }
echo "live-units: a run past its TimeoutStartSec ended with the result timeout and one with a failing" \
     "export with status 1; after each the timer started the next run, and the export came back" \
     "($((SECONDS - started)) s)"

# The settings of /etc/default/tolvarin: the sections and a power profile,
# on a machine of the test's own. The container's /sys has no cpufreq
# policy here, so a drop-in of the test binds a CPU tree over
# /sys/devices/system/cpu for the service (one policy over as many CPUs as
# /proc/stat counts, three steps), whose time_in_state a loop on the host
# advances every half second by writing over the file in place, as a
# kernel attribute keeps its inode: the tool keeps the descriptor its first
# snapshot opened and reads the file again with pread, so a file replaced by
# a rename would read as it was. Each write is one write(2) of the same
# length (the numbers zero-padded), so a read sees the old text or the new;
# /proc/stat is the machine's own. The profile is the oldest form (one table for every CPU, in mA),
# turned into power by TOLVARIN_VOLTAGE. node_exporter must then serve the
# power in watts and tolvarin_energy_joules_total growing run by run, its
# state in /var/lib/tolvarin/energy-total; a changed model starts a new
# series, whose counter starts again.
machine=$root/srv/tolvarin-machine
rm -rf -- "$machine"
cpus=$(grep -c '^cpu[0-9]' /proc/stat)
last=$((cpus - 1))
cpu_tree=$machine/cpu
policy=$cpu_tree/cpufreq/policy0
mkdir -p "$policy/stats"
for k in $(seq 0 "$last"); do
    mkdir -p "$cpu_tree/cpu$k/topology"
    echo 1 > "$cpu_tree/cpu$k/online"
    echo 0 > "$cpu_tree/cpu$k/topology/cluster_id"
    echo "$k" > "$cpu_tree/cpu$k/topology/core_id"
done
for file in possible present online; do echo "0-$last" > "$cpu_tree/$file"; done
related=$(seq -s ' ' 0 "$last")
echo "$related" > "$policy/related_cpus"
echo "$related" > "$policy/affected_cpus"
echo "400000 800000 1200000 " > "$policy/scaling_available_frequencies"
echo 400000 > "$policy/cpuinfo_min_freq"
echo 1200000 > "$policy/cpuinfo_max_freq"
echo 400000 > "$policy/scaling_min_freq"
echo 1200000 > "$policy/scaling_max_freq"
echo 800000 > "$policy/scaling_cur_freq"
echo schedutil > "$policy/scaling_governor"
# put FILE TEXT: FILE replaced whole.
put() { printf '%s\n' "$2" > "$1.new" && mv -f -- "$1.new" "$1"; }
residency() {
    printf '400000 %012d\n800000 %012d\n1200000 %012d\n' "$1" "$2" "$3" |
        dd of="$policy/stats/time_in_state" bs=4096 iflag=fullblock conv=notrunc status=none
}
a=1000 b=2000 c=3000
residency "$a" "$b" "$c"
put "$policy/stats/total_trans" 100
ticker_pid=
stop_ticker() { [[ -z $ticker_pid ]] || kill "$ticker_pid" 2>/dev/null || true; wait "$ticker_pid" 2>/dev/null || true; }
trap 'stop_ticker; stop_container' EXIT
# 100 ticks of 10 ms a second in all, as the kernel's USER_HZ counts them.
(
    trap 'exit 0' TERM
    while :; do
        a=$((a + 10)) b=$((b + 15)) c=$((c + 25))
        residency "$a" "$b" "$c"
        sleep 0.5
    done
) &
ticker_pid=$!

mkdir -p "$root/etc/tolvarin"
# profile FILE BASE: cpu.speeds for the three steps, cpu.active from BASE mA.
profile() {
    cat > "$1" <<XML
<?xml version="1.0" encoding="utf-8"?>
<device name="Android">
  <item name="cpu.idle">2</item>
  <array name="cpu.speeds">
    <value>400000</value>
    <value>800000</value>
    <value>1200000</value>
  </array>
  <array name="cpu.active">
    <value>$2</value>
    <value>$(($2 * 2))</value>
    <value>$(($2 * 4))</value>
  </array>
</device>
XML
}
profile "$root/etc/tolvarin/power_profile.xml" 40
in_container systemctl stop tolvarin.timer tolvarin.service
rm -f -- "${dropin%/*}"/*.conf
printf '[Service]\nBindReadOnlyPaths=/srv/tolvarin-machine/cpu:/sys/devices/system/cpu\n' > "${dropin%/*}/machine.conf"
# The file as shipped, its settings set as a user would.
shipped=$root/etc/default/tolvarin
grep -q '^#TOLVARIN_POWER_MODEL=' "$shipped" || fail "the package's /etc/default/tolvarin has no commented TOLVARIN_POWER_MODEL"
sed -i -e 's|^#TOLVARIN_WINDOW=.*|TOLVARIN_WINDOW=2|' \
    -e 's|^#TOLVARIN_SECTIONS=.*|TOLVARIN_SECTIONS="idle limits"|' \
    -e 's|^#TOLVARIN_POWER_MODEL=.*|TOLVARIN_POWER_MODEL=/etc/tolvarin/power_profile.xml|' \
    -e 's|^#TOLVARIN_VOLTAGE=.*|TOLVARIN_VOLTAGE=3.8|' "$shipped"
rm -f -- "$root/var/lib/tolvarin/energy-total"
in_container systemctl daemon-reload
in_container systemctl reset-failed tolvarin.service 2>/dev/null || true
in_container systemctl start tolvarin.timer
# labelled NAME: the value and labels of NAME's sample in the scrape.
labelled() { awk -v name="$1" 'index($1, name "{") == 1 { print; exit }' <<<"$metrics"; }
joules() { labelled tolvarin_energy_joules_total | awk '{ print $2 }'; }
windows() { labelled tolvarin_energy_windows_total | awk '{ print $2 }'; }
series() { labelled tolvarin_energy_joules_total | sed -n 's/.*series="\([^"]*\)".*/\1/p'; }
counted() { scrape; [[ -n $(joules) ]] && (($(windows) >= ${1:-1})); }
wait_for 40 counted 1 || {
    in_container journalctl --no-pager -u tolvarin.service | tail -30 >&2
    fail "no tolvarin_energy_joules_total in /metrics within 40 s of setting a power model"
}
[[ -n $(labelled tolvarin_power_watts) ]] || fail "no tolvarin_power_watts with the power profile and voltage"
labelled tolvarin_energy_joules_total | grep -q 'model="power_profile.xml"' ||
    fail "the energy counter is not labelled with the model's base name: $(labelled tolvarin_energy_joules_total)"
grep -q '^# TYPE tolvarin_energy_joules_total counter$' <<<"$metrics" || fail "tolvarin_energy_joules_total is not a counter"
[[ -n $(labelled tolvarin_policy_capped) && -n $(metric tolvarin_idle_driver_present)$(labelled tolvarin_idle_driver_present) ]] ||
    fail "the sections of TOLVARIN_SECTIONS are not in the export"
first_joules=$(joules) first_windows=$(windows) first_series=$(series)
grown() { counted $((first_windows + 2)); }
wait_for 30 grown || fail "tolvarin_energy_joules_total did not grow over two more runs (still $(joules) after $(windows) windows)"
awk -v a="$first_joules" -v b="$(joules)" 'BEGIN { exit !(b > a) }' ||
    fail "tolvarin_energy_joules_total went from $first_joules to $(joules), not up"
[[ $(series) == "$first_series" ]] || fail "the series changed without a new boot or model"
grep -q '^series '"$first_series"'$' "$root/var/lib/tolvarin/energy-total" ||
    fail "the counters' state is not in /var/lib/tolvarin/energy-total"
echo "live-units: with a power profile in /etc/default/tolvarin, tolvarin_energy_joules_total grew from" \
     "$first_joules J ($first_windows windows) to $(joules) J ($(windows) windows), series $first_series"
# Another model: a new series, counted from its first window.
profile "$root/etc/tolvarin/power_profile.xml" 60
renewed() { scrape; [[ -n $(series) && $(series) != "$first_series" ]]; }
wait_for 30 renewed || fail "a changed power model did not start a new series (still $(series))"
(($(windows) <= 2)) || fail "the new series starts with $(windows) windows, not from its first"
echo "live-units: a changed model started the series $(series) at $(joules) J"
stop_ticker

echo "live-units: the timer ran tolvarin.service under systemd $(in_container systemctl --version | awk 'NR == 1 { print $2 }')," \
     "node_exporter served its export, and the next run refreshed it"
