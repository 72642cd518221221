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
# wait another minute; the units themselves are as shipped).
#
# The container shares the host's network (no network of its own to set
# up); its exporter listens on a free port of 127.0.0.1 only. The host needs
# no system bus: the container is not registered with machined.
# Exit status: 0 passed, 1 failed, 77 the environment cannot do it (no
# debootstrap or nspawn, the boot failed before systemd ran).
set -euo pipefail

deb=$(readlink -f -- "$1")
root_dir=$(mkdir -p -- "$2" && readlink -f -- "$2")
root=$root_dir/root
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
log=$root_dir/log
mkdir -p "$log"

fail() { echo "live-units: $*" >&2; exit 1; }
cannot() { echo "live-units: cannot run here: $*" >&2; exit 77; }

for tool in debootstrap systemd-nspawn nsenter curl; do
    command -v "$tool" >/dev/null || cannot "$tool is missing (apt-get install debootstrap systemd-container util-linux curl)"
done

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

# The package, and a clean slate for what the service writes.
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

setsid "${nspawn[@]}" --console=pipe -b --machine="tolvarin-test-$$" </dev/null >"$log/boot" 2>&1 &
nspawn_pid=$!
container_init=
cleanup() {
    if [[ -n $container_init ]] && kill -0 "$container_init" 2>/dev/null; then
        # poweroff, then the boot process is given 30 s to end.
        in_container systemctl poweroff >/dev/null 2>&1 || true
        for _ in $(seq 60); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.5; done
    fi
    if kill -0 "$nspawn_pid" 2>/dev/null; then kill -KILL -- -"$nspawn_pid" 2>/dev/null || true; fi
    wait "$nspawn_pid" 2>/dev/null || true
}
trap cleanup EXIT

in_container() {
    nsenter -t "$container_init" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SYSTEMD_PAGER= SYSTEMD_COLORS=0 "$@"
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
mkdir -p "$root/etc/systemd/system/tolvarin.service.d"
printf '[Service]\nEnvironment=TOLVARIN_WINDOW=2\n' > "$root/etc/systemd/system/tolvarin.service.d/window.conf"
in_container systemctl daemon-reload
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
echo "live-units: the timer ran tolvarin.service under systemd $(in_container systemctl --version | awk 'NR == 1 { print $2 }')," \
     "node_exporter served its export, and the next run refreshed it"
