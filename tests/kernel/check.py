#!/usr/bin/env python3
"""Holds tolvarin's reports from the kernel tests' guests against the kernel's
own counters.

Each case folder that a guest gives back holds the tool's stdout, stderr and
exit status, its arguments, the kernel's counters read right before the tool
started (before) and right after it ended (after), for -e also from inside
the command (inner-start, inner-end), and the case's notes (meta: held=P,
a policy held at one step; cycled=C, a CPU taken offline and back; reset=P;
reload=1, the driver reloaded with other tables; busy=C, a CPU in a busy
loop; series=N; series_reload=1, the driver reloaded with other tables in
the middle window of the series; exec_status=S, the command's status;
exec_missing=PATH and exec_error=REASON, a command that cannot be run).

The tool's snapshots lie between before and after, so every difference it
takes lies between the outer difference and the outer difference less what
accrued outside its window: the slack, the outer span less the tool's window,
in 10 ms ticks (the unit of time_in_state and of /proc/stat), plus three
ticks for where the reads fell. Every figure of a report is bounded that way
or follows from the report's own other figures:

  - the residency of every step (Freq row, and each CPU's cells over its busy
    share), divided by the common denominator: the larger of the residency
    and the idle ticks of the highest-numbered CPU online at both snapshots;
    the shares of a cluster active at both ends add up to the whole window;
  - each CPU's busy and idle shares from /proc/stat, and for a CPU that went
    offline its shares since boot;
  - sum: and the totals, from the printed cells;
  - the window warnings, the notes of inactive policies, Test fail! and the
    exit status, from which CPUs were online at each end, what the case did
    during the window, and the CPUs' tick growth (a CPU whose eight tick
    columns grew clearly less than the others' must be named, one too close
    to the tool's threshold for the reads around it to tell may be);
  - the --limits section from the limits and total_trans read at both ends,
    the --idle section from the cpuidle counters, and the --delivered
    section from each policy's table and its scaling_cur_freq.

  check.py [--self-test] --arch ARCH --cpus N --policies 0,2 RESULTS
Prints a line per case and one per failed check; exits 1 on a failure. With
--self-test, the checks also run on altered copies of every report (what a
fault of the tool would print) and must refuse each.
"""

import argparse
import difflib
import math
import os
import re
import sys

TICK = 100  # USER_HZ: time_in_state and /proc/stat count in 10 ms units


class Snapshot:
    """The counters one `snap` in the guest read, from its grep -H output."""

    def __init__(self, path, ncpu, policies):
        self.uptimes = []
        self.tis = {}  # policy -> [(kHz, ticks)]
        self.value = {}  # (policy, file) -> text
        self.online = {}
        self.idle = {}  # cpu -> state -> {name, time, usage, ...}
        self.stat = {}  # cpu -> [ten counters]
        self.driver = None
        for line in open(path, encoding="utf-8", errors="replace"):
            line = line.rstrip("\n")
            if line.startswith("grep: "):
                continue
            where, _, text = line.partition(":")
            if where == "/proc/uptime":
                self.uptimes.append(float(text.split()[0]))
                continue
            if where == "/proc/stat":
                m = re.match(r"cpu(\d+) (.*)", text)
                if m:
                    self.stat[int(m.group(1))] = [int(v) for v in m.group(2).split()]
                continue
            m = re.match(r".*/cpufreq/policy(\d+)/(stats/)?(\w+)$", where)
            if m:
                policy, name = int(m.group(1)), m.group(3)
                if name == "time_in_state":
                    khz, ticks = text.split()
                    self.tis.setdefault(policy, []).append((int(khz), int(ticks)))
                else:
                    self.value[(policy, name)] = text.strip()
                continue
            m = re.match(r".*/cpu(\d+)/online$", where)
            if m:
                self.online[int(m.group(1))] = int(text)
                continue
            m = re.match(r".*/cpu(\d+)/cpuidle/state(\d+)/(\w+)$", where)
            if m:
                state = self.idle.setdefault(int(m.group(1)), {}).setdefault(int(m.group(2)), {})
                state[m.group(3)] = text if m.group(3) == "name" else int(text)
                continue
            if where.endswith("/cpuidle/current_driver"):
                self.driver = text
        # A CPU without an online file (cpu0 on x86-64) cannot go offline.
        for cpu in range(ncpu):
            self.online.setdefault(cpu, 1)
        self.ncpu = ncpu
        self.policies = policies

    def cpus_of(self, policy):
        later = [p for p in self.policies if p > policy]
        return list(range(policy, later[0] if later else self.ncpu))

    def active(self, policy):
        """A policy with an online CPU; the kernel refuses an inactive one's reads."""
        return any(self.online[c] for c in self.cpus_of(policy))

    def int_value(self, policy, name):
        text = self.value.get((policy, name))
        return int(text) if text is not None and text.lstrip("-").isdigit() else None

    def current_step(self, policy):
        return self.int_value(policy, "scaling_cur_freq")


class Block:
    """One window's report."""

    def __init__(self):
        self.messages = []  # lines between the testing line and the report
        self.testing = None
        self.measured = None
        self.clusters = []
        self.sum_total = None
        self.power_total = None
        self.idle = []
        self.limits = []
        self.delivered = []
        self.cut_short = None


def figure(text):
    text = text.rstrip("%")
    for suffix in ("kHZ", "KHZ"):
        text = text.removesuffix(suffix)
    return float(text)  # "-nan" and "nan" read as NaN


def parse_report(text):
    """The blocks of a report, and the lines before the first window."""
    blocks = []
    pre = []
    block = None
    section = None
    cluster = None
    for line in text.split("\n"):
        if line.startswith("testing "):
            block = Block()
            blocks.append(block)
            block.testing = line
            section = "messages"
            continue
        if block is None:
            pre.append(line)
            continue
        if line.startswith("measured "):
            block.measured = float(line.split()[1].rstrip("s"))
            continue
        if line.startswith("cut short after "):
            block.cut_short = line
            continue
        if line.startswith("cpuN    "):
            section = "report"
            head = line[len("cpuN    "):].split("\t")
            cluster = {"steps": [int(v) for v in head[:-2]], "rows": {}, "order": [], "header": line}
            block.clusters.append(cluster)
            continue
        if line.startswith("idle states:"):
            section = "idle"
        elif line.startswith("frequency limits:"):
            section = "limits"
        elif line.startswith("delivered frequency:"):
            section = "delivered"
        if section == "messages":
            if line:
                block.messages.append(line)
        elif section == "report":
            m = re.match(r"cpu(\d+)(\t.*|   unplugged)$", line)
            if m:
                cpu = int(m.group(1))
                cluster["order"].append(cpu)
                if m.group(2) == "   unplugged":
                    cluster["rows"][cpu] = None
                else:
                    values = [figure(v) for v in m.group(2)[1:].split("\t")]
                    cluster["rows"][cpu] = {"cells": values[:-2], "online": values[-2], "idle": values[-1]}
            elif line.startswith("Freq"):
                cluster["freq"] = [figure(v) for v in line.split("\t")[1:]]
            elif line.startswith("sum:\t"):
                cluster["sum"] = figure(line.split("\t")[1])
            elif line.startswith("power:\t"):
                cluster["power"] = figure(line.split("\t")[1])
            elif line.startswith("sum_total:\t"):
                block.sum_total = figure(line.split("\t")[1])
            elif line.startswith("power_total:\t"):
                block.power_total = figure(line.split("\t")[1])
                section = "after"
            elif line:
                block.messages.append("(in the report) " + line)
        elif section in ("idle", "limits", "delivered"):
            if line:
                getattr(block, section).append(line)
        elif section == "after" and line:
            # A series: what stands before the next testing line.
            pre.append(line)
    return pre, blocks


class Case:
    def __init__(self, folder, name, ncpu, policies):
        self.name = name
        self.folder = folder
        self.failures = []
        self.notes = []
        self.ncpu = ncpu
        self.policies = policies
        read = lambda f: open(os.path.join(folder, f), encoding="utf-8", errors="replace").read()
        self.args = read("args").split()
        self.status = int(read("status"))
        self.stdout = read("stdout")
        self.stderr = read("stderr")
        self.meta = {}
        if os.path.exists(os.path.join(folder, "meta")):
            for token in read("meta").split():
                key, _, value = token.partition("=")
                self.meta.setdefault(key, []).append(value)
        self.before = Snapshot(os.path.join(folder, "before"), ncpu, policies)
        self.after = Snapshot(os.path.join(folder, "after"), ncpu, policies)
        self.inner = None
        if os.path.exists(os.path.join(folder, "inner-start")):
            self.inner = (Snapshot(os.path.join(folder, "inner-start"), ncpu, policies),
                          Snapshot(os.path.join(folder, "inner-end"), ncpu, policies))
        self.pre, self.blocks = parse_report(self.stdout)

    def fail(self, what):
        self.failures.append(what)

    def expect(self, ok, what):
        if not ok:
            self.fail(what)
        return ok

    def metas(self, key):
        return [int(v) for v in self.meta.get(key, [])]


def close(a, b, tolerance):
    return not (math.isnan(a) or math.isnan(b)) and abs(a - b) <= tolerance


def within(value, low, high, slack=0.006):
    return not math.isnan(value) and low - slack <= value <= high + slack


def window_seconds(case, block):
    """The tool's window as it printed it: measured, an idle or limits window,
    else the -t value."""
    if block.measured is not None:
        return block.measured
    for line in block.idle + block.limits + block.delivered:
        m = re.search(r"window (\d+\.\d+)s", line)
        if m:
            return float(m.group(1))
    t = case.args[case.args.index("-t") + 1]
    return float(t)


def delta_bounds(outer_before, outer_after, slack, inner=None):
    """A counter's difference over the tool's window: at most the outer
    difference, at least that less the slack, and at least the inner one."""
    outer = outer_after - outer_before
    low = max(0, outer - slack)
    if inner is not None:
        low = max(low, inner[1] - inner[0])
    return low, outer


RANKS = [
    ("went offline", r"Warning: cpu(\d+) went offline during the window"),
    ("came online", r"Warning: cpu(\d+) came online during the window"),
    ("offline for part", r"Warning: cpu(\d+) was offline for part of the window"),
    ("ticks went back", r"Warning: cpu(\d+) ticks went back during the window"),
    ("residency went back", r"Warning: policy(\d+) residency went back during the window"),
    ("no CPU", r"Warning: no CPU was online at both snapshots()"),
    ("note", r"Note: policy(\d+) was inactive at .*"),
    ("test fail", r"Test fail!()"),
]


def rank_of(line):
    for rank, (_, pattern) in enumerate(RANKS):
        m = re.fullmatch(pattern, line)
        if m:
            return rank, int(m.group(1)) if m.group(1) else 0
    return None


def clock_ticks(row):
    return sum(row[:8])  # user to steal: every tick of an online CPU is one of these


def expected_messages(case, slack):
    """The window's warnings and notes from the online states at both ends,
    the kernel's tick counters and what the case did: (required, allowed),
    where allowed lines may stand but need not, as when a counter lies too
    close to the tool's threshold for the reads around it to tell."""
    b, a = case.before, case.after
    cpus = range(case.ncpu)
    required = [f"Warning: cpu{c} went offline during the window" for c in cpus if b.online[c] and not a.online[c]]
    required += [f"Warning: cpu{c} came online during the window" for c in cpus if not b.online[c] and a.online[c]]
    allowed = []
    cycled = set(case.metas("cycled"))
    both = [c for c in cpus if b.online[c] and a.online[c]]
    back = [c for c in both if a.stat[c][3] < b.stat[c][3] or sum(a.stat[c]) < sum(b.stat[c])]
    # The shortfall check: a CPU online at both ends whose eight tick columns
    # grew by more than a twentieth of the largest growth plus 2 less than
    # that. The tool's growths lie within the slack below the outer ones.
    grew = {c: clock_ticks(a.stat[c]) - clock_ticks(b.stat[c]) for c in both if c not in back}
    if len(grew) >= 2:
        top = max(grew.values())
        for c, g in grew.items():
            surely = (top - slack) - g > (top - slack) // 20 + 2 + 1
            maybe = top - (g - slack) > top // 20 + 2 - 1
            line = f"Warning: cpu{c} was offline for part of the window"
            if c in cycled and not surely:
                # The kernel may count a CPU's time offline as idle (seen on
                # x86-64 with one host core): then nothing tells.
                case.notes.append(f"cpu{c} was offline for a second of the window, but the kernel's counters "
                                  f"show no shortfall: its ticks grew by {g}, the most by {top}")
            if surely and c in cycled:
                required.append(f"(offline and back) cpu{c}")
                allowed.append(line)
            elif surely:
                required.append(line)
            elif maybe:
                allowed.append(line)
    for c in cycled:
        # Hotplug may restart a CPU's idle time: then its ticks go back.
        if c in back:
            required.append(f"(offline and back) cpu{c}")
        allowed.append(f"Warning: cpu{c} ticks went back during the window")
    required += [f"Warning: cpu{c} ticks went back during the window" for c in back if c not in cycled]
    for p in case.policies:
        if b.active(p) and a.active(p) and [s for s, _ in b.tis[p]] == [s for s, _ in a.tis[p]]:
            if any(ta < tb for (_, tb), (_, ta) in zip(b.tis[p], a.tis[p])):
                required.append(f"Warning: policy{p} residency went back during the window")
    for p in case.policies:
        start, end = not b.active(p), not a.active(p)
        if start or end:
            when = "both ends" if start and end else "the start" if start else "the end"
            required.append(f"Note: policy{p} was inactive at {when} of the window (all its CPUs offline)")
    if not both:
        required.append("Warning: no CPU was online at both snapshots")
    if any(b.active(p) and a.active(p) and [s for s, _ in b.tis[p]] != [s for s, _ in a.tis[p]]
           for p in case.policies):
        required.append("Test fail!")
    return required, allowed


def check_messages(case, block, expected):
    """The window's lines: each one required or allowed, every required one
    there, in the tool's order (by kind, then ascending)."""
    required, allowed = expected
    got = [m for m in block.messages if not m.startswith("(in the report)")]
    for m in block.messages:
        if m.startswith("(in the report)"):
            case.fail(f"a line inside the report: {m}")
    missing = []
    for want in required:
        m = re.fullmatch(r"\(offline and back\) cpu(\d+)", want)
        if m:
            c = m.group(1)
            ok = any(line in (f"Warning: cpu{c} was offline for part of the window",
                              f"Warning: cpu{c} ticks went back during the window") for line in got)
        else:
            ok = want in got
        if not ok:
            missing.append(want)
    extra = [line for line in got if line not in required and line not in allowed]
    ranks = [rank_of(line) for line in got]
    ordered = None not in ranks and ranks == sorted(ranks)
    case.expect(not missing and not extra and ordered,
                f"window messages {got}: missing {missing}, not from the counters {extra}"
                f"{'' if ordered else ', out of order'} (allowed besides: {allowed})")
    return got


def check_figures(case, block, slack, series_window=None, steps_of=None):
    """Every figure of one window's report, against the report itself and,
    for a single window, the counters. steps_of: the snapshot whose lists the
    window's steps are, where that is not the one before the run."""
    b, a = case.before, case.after
    inner = case.inner
    policies = case.policies
    expect = case.expect
    single = series_window is None
    cycled = set(case.metas("cycled"))
    reset = set(case.metas("reset"))
    reload = bool(case.meta.get("reload"))
    if not expect(len(block.clusters) == len(policies), f"{len(block.clusters)} clusters where there are {len(policies)}"):
        return
    both = [c for c in range(case.ncpu) if b.online[c] and a.online[c]]
    chosen = max(both) if both else None

    # The denominator's bounds: the chosen CPU's residency and idle ticks.
    def residency_bounds(p):
        if not (b.active(p) and a.active(p)) or p in reset or reload:
            return None
        low = high = 0
        bounds = []
        for k, ((_, tb), (_, ta)) in enumerate(zip(b.tis[p], a.tis[p])):
            ins = (inner[0].tis[p][k][1], inner[1].tis[p][k][1]) if inner else None
            lo, hi = delta_bounds(tb, ta, slack, ins)
            bounds.append((lo, hi))
            low, high = low + lo, high + hi
        return bounds, max(0, low - 0), high

    def policy_of(cpu):
        return max(p for p in policies if p <= cpu)

    den = None
    if single and chosen is not None:
        rb = residency_bounds(policy_of(chosen))
        ins = (inner[0].stat[chosen][3], inner[1].stat[chosen][3]) if inner else None
        ilo, ihi = delta_bounds(b.stat[chosen][3], a.stat[chosen][3], slack, ins)
        if rb is not None:
            den = (max(rb[1], ilo), max(rb[2], ihi))
        elif not reload:
            den = (ilo, ihi)

    sum_total = 0.0
    for cluster, p in zip(block.clusters, policies):
        cpus = b.cpus_of(p)
        tag = f"policy{p}"
        expect(cluster["order"] == cpus, f"{tag}: rows for CPUs {cluster['order']}, not {cpus}")
        if reload:
            # Test fail!: the records from the changed list on are not filled.
            pass
        active_both = b.active(p) and a.active(p)
        steps_start = [s for s, _ in b.tis.get(p, [])]
        steps_end = [s for s, _ in a.tis.get(p, [])]
        if steps_of is not None:
            want = [s for s, _ in steps_of.tis.get(p, [])]
            expect(cluster["steps"] == want, f"{tag}: steps {cluster['steps']} where the kernel lists {want}")
        elif not reload:
            want = steps_start if b.active(p) else steps_end if a.active(p) else []
            expect(cluster["steps"] == want, f"{tag}: steps {cluster['steps']} where the kernel lists {want}")
        steps = cluster["steps"]
        freq = cluster.get("freq", [])
        expect(len(freq) == len(steps), f"{tag}: Freq row of {len(freq)} figures for {len(steps)} steps")
        first_row = cluster["rows"].get(p)
        if first_row is None:
            expect(all(f == 0 for f in freq), f"{tag}: Freq row {freq} with its first CPU unplugged")
        # Each CPU's row.
        expected_sum = 0.0
        sum_tolerance = 0.006
        for cpu in cpus:
            row = cluster["rows"].get(cpu)
            was = b.online[cpu]
            if reload and row is None:
                # After Test fail! the records past the changed list stay
                # empty: their rows say unplugged.
                continue
            if not expect((row is not None) == bool(was),
                          f"cpu{cpu}: {'a row' if row else 'unplugged'} where it was {'online' if was else 'offline'} at the start"):
                continue
            if row is None:
                continue
            expect(len(row["cells"]) == len(steps), f"cpu{cpu}: {len(row['cells'])} cells for {len(steps)} steps")
            expect(close(row["online"] + row["idle"], 100, 0.011),
                   f"cpu{cpu}: online {row['online']} and idle {row['idle']} do not make 100%")
            for k, cell in enumerate(row["cells"]):
                if first_row is not None and k < len(freq):
                    want = freq[k] * row["online"] / 100
                    tol = 0.0051 + 0.005 * (abs(row["online"]) + abs(freq[k])) / 100 + 1e-9
                    expect(close(cell, want, tol), f"cpu{cpu} at {steps[k]}: {cell}% where Freq {freq[k]}% x online "
                                                   f"{row['online']}% gives {want:.4f}%")
                if k < len(steps):
                    expected_sum += steps[k] * cell / 100
                    sum_tolerance += steps[k] * 0.005 / 100
            if not active_both and not reload:
                expect(all(c == 0 for c in row["cells"]),
                       f"cpu{cpu}: cells {row['cells']} for a policy inactive at an end")
            # Busy and idle shares against /proc/stat.
            if single and cpu not in cycled:
                if b.online[cpu] and a.online[cpu]:
                    ins = None
                    if inner:
                        ins = ((inner[0].stat[cpu][3], inner[1].stat[cpu][3]),
                               (sum(inner[0].stat[cpu]) - inner[0].stat[cpu][3], sum(inner[1].stat[cpu]) - inner[1].stat[cpu][3]))
                    ilo, ihi = delta_bounds(b.stat[cpu][3], a.stat[cpu][3], slack, ins and ins[0])
                    busy_b = sum(b.stat[cpu]) - b.stat[cpu][3]
                    busy_a = sum(a.stat[cpu]) - a.stat[cpu][3]
                    blo, bhi = delta_bounds(busy_b, busy_a, slack, ins and ins[1])
                    low = 100 * ilo / (ilo + bhi) if ilo + bhi else 0
                    high = 100 * ihi / (ihi + blo) if ihi + blo else 100
                    expect(within(row["idle"], low, high),
                           f"cpu{cpu}: idle {row['idle']}% outside [{low:.2f}, {high:.2f}] from /proc/stat")
                    for busy in case.metas("busy"):
                        if busy == cpu:
                            expect(row["online"] >= 80, f"cpu{cpu}: busy {row['online']}% under a busy loop")
                elif b.online[cpu] and not a.online[cpu]:
                    # No line at the end: its shares since boot, from the start.
                    idle0, total0 = b.stat[cpu][3], sum(b.stat[cpu])
                    low = 100 * idle0 / (total0 + slack)
                    high = 100 * (idle0 + slack) / (total0 + slack)
                    expect(within(row["idle"], low, high),
                           f"cpu{cpu} went offline: idle {row['idle']}% is not its share since boot "
                           f"[{low:.2f}, {high:.2f}]")
        expect(close(cluster.get("sum", math.nan), expected_sum, sum_tolerance),
               f"{tag}: sum {cluster.get('sum')} where the cells give {expected_sum:.2f}")
        expect(cluster.get("power") == 0, f"{tag}: power {cluster.get('power')} for an unknown chip")
        sum_total += cluster.get("sum", math.nan)

        # Residency against the kernel's time_in_state.
        if reload:
            continue
        if not active_both:
            expect(all(f == 0 for f in freq), f"{tag}: Freq {freq} for a policy inactive at an end")
            continue
        if chosen is None:
            # No CPU online at both snapshots: no denominator, no residency.
            expect(all(f == 0 for f in freq), f"{tag}: Freq {freq} with no CPU online at both snapshots")
            for cpu in cpus:
                row = cluster["rows"].get(cpu)
                expect(row is None or all(c == 0 for c in row["cells"]),
                       f"cpu{cpu}: cells {row and row['cells']} with no CPU online at both snapshots")
            continue
        if p in reset:
            continue
        if first_row is not None:
            total = sum(freq)
            expect(97 <= total <= 102, f"{tag}: residency adds up to {total:.2f}% of the window, not 100%")
        for held in case.metas("held"):
            if held == p and first_row is not None:
                cur = b.current_step(p)
                k = steps.index(cur) if cur in steps else None
                expect(k is not None and freq[k] >= 97,
                       f"{tag}: held at {cur} kHz the whole window, Freq there {freq[k] if k is not None else '?'}%")
        if single and den is not None and first_row is not None:
            rb = residency_bounds(p)
            for k, (lo, hi) in enumerate(rb[0]):
                low = 100 * lo / den[1] if den[1] else 0
                high = 100 * hi / den[0] if den[0] else math.inf
                expect(within(freq[k], low, high),
                       f"{tag} at {steps[k]}: Freq {freq[k]}% outside [{low:.2f}, {high:.2f}] from time_in_state "
                       f"(+{lo}..{hi} ticks over a denominator of {den[0]}..{den[1]})")
    expect(close(block.sum_total if block.sum_total is not None else math.nan, sum_total, 0.011 * len(policies)),
           f"sum_total {block.sum_total} where the clusters' sums add up to {sum_total:.2f}")
    expect(block.power_total == 0, f"power_total {block.power_total} for an unknown chip")


def check_limits(case, block):
    b, a = case.before, case.after
    lines = block.limits
    if not case.expect(lines and re.fullmatch(r"frequency limits: window \d+\.\d{3}s", lines[0]),
                       f"no frequency limits header: {lines[:1]}"):
        return 0
    window = float(re.search(r"(\d+\.\d+)s", lines[0]).group(1))
    # The heading, then the column line.
    want = [lines[0], "policy\tlimit\tstart\tend\t(kHz)"]
    for p in case.policies:
        start, end = b.active(p), a.active(p)
        if not (start and end):
            want.append(f"policy{p}\tinactive\t{'both ends' if not start and not end else 'start' if not start else 'end'}")

        def val(snap, name, active):
            v = snap.value.get((p, name)) if active else None
            return v if v is not None else "-"
        for name in ("scaling_min_freq", "scaling_max_freq", "cpuinfo_min_freq", "cpuinfo_max_freq", "scaling_governor"):
            want.append(f"policy{p}\t{name}\t{val(b, name, start)}\t{val(a, name, end)}")
        want.append(("transitions", p, start and end))
        caps = []
        for name in ("scaling_min_freq", "scaling_max_freq", "cpuinfo_min_freq", "cpuinfo_max_freq"):
            x, y = val(b, name, start), val(a, name, end)
            if x != "-" and y != "-" and x != y:
                caps.append(f"policy{p}\tcap\t{name} changed from {x} to {y} kHz")
        smax, emax, hw = val(b, "scaling_max_freq", start), val(a, "scaling_max_freq", end), val(a, "cpuinfo_max_freq", end)
        if smax != "-" and smax == emax and hw != "-" and int(emax) < int(hw):
            caps.append(f"policy{p}\tcap\tscaling_max_freq {emax} kHz below cpuinfo_max_freq {hw} kHz")
        want += caps or [f"policy{p}\tcap\tnone"]
        steps = [s for s, _ in a.tis.get(p, [])] if end else []

        def out(snap, active, s):
            if not active:
                return False
            lo, hi = snap.int_value(p, "scaling_min_freq"), snap.int_value(p, "scaling_max_freq")
            return s < lo or s > hi
        whole = [s for s in steps if out(b, start, s) and out(a, end, s)]
        part = [s for s in steps if out(b, start, s) != out(a, end, s)]
        if whole:
            want.append(f"policy{p}\tunreachable\twhole window\t{' '.join(map(str, whole))} kHz")
        if part:
            want.append(f"policy{p}\tunreachable\tpart of the window\t{' '.join(map(str, part))} kHz")
    got = list(lines)
    key = lambda line: re.sub(r"(policy\d+\ttransitions)\t.*", r"\1", line)
    want_keys = [f"policy{w[1]}\ttransitions" if isinstance(w, tuple) else w for w in want]
    if [key(line) for line in got] != want_keys:
        diff = difflib.unified_diff(want_keys, [key(line) for line in got], "from the kernel's files", "printed",
                                    lineterm="", n=1)
        case.fail("limits section differs:\n       " + "\n       ".join(list(diff)[2:]))
        return 0
    for line, w in zip(got, want):
        if not isinstance(w, tuple):
            continue
        _, p, both = w
        if not both:
            case.expect(line == f"policy{p}\ttransitions\t-", f"limits: {line!r} for a policy inactive at an end")
            continue
        m = re.fullmatch(rf"policy{p}\ttransitions\t(\d+\.\d\d)/s", line)
        if case.expect(m, f"limits: {line!r} where policy{p}'s transitions stand"):
            outer = a.int_value(p, "total_trans") - b.int_value(p, "total_trans")
            # Under userspace every transition is a write of the case's,
            # made inside the window; other governors may move at the edges.
            fixed = b.value.get((p, "scaling_governor")) == "userspace" == a.value.get((p, "scaling_governor"))
            low = outer / window if fixed else 0
            case.expect(within(float(m.group(1)), low, outer / window),
                        f"policy{p}: {m.group(1)}/s transitions where total_trans grew by {outer} in {window} s")
    return 0


def check_delivered(case, block):
    """The guests have no ACPI CPPC and 6.1 no cpuinfo_avg_freq: the section
    is each policy's scaling_cur_freq at both ends, "-" where the policy was
    parked, a step of its table otherwise, and for a policy held at one step
    through the run that step at both ends."""
    b, a = case.before, case.after
    lines = block.delivered
    if not case.expect(lines and re.fullmatch(r"delivered frequency: window \d+\.\d{3}s", lines[0]),
                       f"no delivered frequency header: {lines[:1]}"):
        return
    want = [lines[0], "cpu\tnone, the firmware describes no CPPC feedback counters",
            "policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)"]
    want += [f"policy{p}\tscaling_cur_freq" for p in case.policies]
    key = lambda line: re.sub(r"^(policy\d+\tscaling_cur_freq)\t.*", r"\1", line)
    if [key(line) for line in lines] != want:
        diff = difflib.unified_diff(want, [key(line) for line in lines], "expected", "printed", lineterm="", n=1)
        case.fail("delivered section differs:\n       " + "\n       ".join(list(diff)[2:]))
        return
    held = case.metas("held")
    for line, p in zip(lines[3:], case.policies):
        m = re.fullmatch(rf"policy{p}\tscaling_cur_freq\t(\d+|-)\t(\d+|-)\t-\t-\tinstantaneous", line)
        if not case.expect(m, f"delivered: {line!r} where policy{p}'s scaling_cur_freq stands"):
            continue
        steps = [s for s, _ in a.tis.get(p, []) or b.tis.get(p, [])]
        for value, snap, end in ((m.group(1), b, "start"), (m.group(2), a, "end")):
            if value == "-":
                # Parked at that end (EBUSY): the snapshot of that end may
                # see it so before or after the case's own read does.
                continue
            case.expect(int(value) in steps, f"delivered: policy{p} scaling_cur_freq {value} at the {end}, "
                        f"not a step of {steps}")
            if p in held:
                case.expect(int(value) == snap.current_step(p),
                            f"delivered: policy{p} held at {snap.current_step(p)} kHz, scaling_cur_freq {value} at the {end}")


def check_idle(case, block, report_idle):
    b, a = case.before, case.after
    lines = block.idle
    warnings = 0
    if b.driver in (None, "none"):
        case.expect(lines == ["idle states: none, the kernel has no cpuidle driver"],
                    f"idle section {lines} without a cpuidle driver (current_driver: {b.driver})")
        return 0
    m = re.fullmatch(r"idle states: window (\d+\.\d{3})s, driver (\S+), governor (\S+)", lines[0] if lines else "")
    if not case.expect(m, f"idle header {lines[:1]}"):
        return 0
    case.expect(m.group(2) == b.driver, f"idle driver {m.group(2)} where current_driver reads {b.driver}")
    window_us = float(m.group(1)) * 1e6
    case.expect(lines[1] == "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow", f"idle column line {lines[1:2]}")
    rest = lines[2:]
    i = 0
    for cpu in range(min(case.policies), case.ncpu):
        line = rest[i] if i < len(rest) else ""
        if not b.online[cpu] and not a.online[cpu]:
            case.expect(line == f"cpu{cpu}\tunplugged", f"idle: {line!r} for cpu{cpu} offline at both ends")
            i += 1
            continue
        if b.online[cpu] and not a.online[cpu]:
            case.expect(line == f"Warning: cpu{cpu} went offline during the window, its idle states cover part of it",
                        f"idle: {line!r} for cpu{cpu}, which went offline")
            i += 1
            warnings += 1
            continue
        if not b.online[cpu] and a.online[cpu]:
            case.expect(line == f"Warning: cpu{cpu} came online during the window, its idle states cover part of it",
                        f"idle: {line!r} for cpu{cpu}, which came online")
            i += 1
            warnings += 1
            continue
        states = b.idle.get(cpu, {})
        total = 0.0
        grew = 0
        for k in sorted(states):
            line = rest[i] if i < len(rest) else ""
            i += 1
            sb, sa = states[k], a.idle[cpu][k]
            fields = line.split("\t")
            if not case.expect(len(fields) == 6 and fields[0] == f"cpu{cpu}" and fields[1] == sb["name"],
                               f"idle: {line!r} where cpu{cpu} state{k} is {sb['name']}"):
                continue
            dt, du = sa["time"] - sb["time"], sa["usage"] - sb["usage"]
            grew += du
            share = figure(fields[2])
            total += share
            # A state's counters grow when the CPU leaves it: the tool's
            # differences lie within the outer ones.
            case.expect(within(share, 0, 100 * dt / window_us),
                        f"cpu{cpu} {sb['name']}: {fields[2]} of the window, outer time grew {dt} us")
            rate = float(fields[3].removesuffix("/s"))
            case.expect(within(rate, 0, du / (window_us / 1e6)),
                        f"cpu{cpu} {sb['name']}: {fields[3]} entries where usage grew {du}")
            for f in fields[4:]:
                case.expect(f == "-" or within(figure(f), 0, 100), f"cpu{cpu} {sb['name']}: share {f}")
        case.expect(grew > 0, f"cpu{cpu}: no idle state entered over the window (usage did not grow)")
        line = rest[i] if i < len(rest) else ""
        i += 1
        m2 = re.fullmatch(rf"cpu{cpu}\tsum\t(\d+\.\d\d)%\tstat idle\t(\S+)%", line)
        if case.expect(m2, f"idle: {line!r} where cpu{cpu}'s sum stands"):
            case.expect(close(float(m2.group(1)), total, 0.005 * len(states) + 0.006),
                        f"cpu{cpu}: idle sum {m2.group(1)}% where the states add up to {total:.2f}%")
            case.expect(m2.group(2) == f"{report_idle.get(cpu, math.nan):.2f}",
                        f"cpu{cpu}: stat idle {m2.group(2)}% where the report says {report_idle.get(cpu)}")
    case.expect(i == len(rest), f"idle: lines left over {rest[i:]}")
    return warnings


def case_slack(case):
    """Ticks that the outer reads may count beyond the tool's own window:
    the outer span less the windows the report gives, and three for where
    the reads fell."""
    outer_span = (case.after.uptimes[-1] - case.before.uptimes[0]) * TICK
    return max(0.0, outer_span - sum(window_seconds(case, blk) for blk in case.blocks) * TICK) + 3


def check_case(case):
    b, a = case.before, case.after
    args = case.args
    exec_status = case.metas("exec_status")
    if "exec_missing" in case.meta:
        path = case.meta["exec_missing"][0]
        case.expect(case.status == exec_status[0], f"status {case.status} for -e {path}, not {exec_status[0]}")
        error = case.meta["exec_error"][0].replace("_", " ")
        case.expect(case.stderr == f"tolvarin: cannot run {path}: {error}\n",
                    f"stderr {case.stderr!r} where tolvarin: cannot run {path}: {error} should stand alone")
        return
    series = int(case.meta.get("series", ["1"])[0])
    if not case.expect(len(case.blocks) == series, f"{len(case.blocks)} windows in the report, not {series}"):
        return
    if "series_reload" in case.meta:
        check_series_reload(case)
        return
    outer_span = (a.uptimes[-1] - b.uptimes[0]) * TICK
    windows = [window_seconds(case, blk) for blk in case.blocks]
    slack = case_slack(case)
    if case.inner:
        inner_span = case.inner[1].uptimes[0] - case.inner[0].uptimes[-1]
        case.expect(case.blocks[0].measured is not None and inner_span - 0.011 <= case.blocks[0].measured
                    <= (a.uptimes[-1] - b.uptimes[0]) + 0.011,
                    f"measured {case.blocks[0].measured}s outside [{inner_span:.2f}, outer span {outer_span / TICK:.2f}]")
    expected = expected_messages(case, slack)
    warned = False
    for n, block in enumerate(case.blocks):
        if series == 1:
            got = check_messages(case, block, expected)
            check_figures(case, block, slack)
        else:
            got = [m for m in block.messages]
            case.expect(got == [], f"window {n + 1}: messages {got} in a series that changed no counter's course")
            check_figures(case, block, slack, series_window=windows[n])
            check_series_block(case, block, n)
        warned = warned or any(m.startswith("Warning:") or m == "Test fail!" for m in got)
        report_idle = {cpu: row["idle"] for cl in block.clusters for cpu, row in cl["rows"].items() if row}
        if "--limits" in args:
            check_limits(case, block)
        if "--idle" in args:
            check_idle(case, block, report_idle)
        if "--delivered" in args:
            check_delivered(case, block)
        warned = warned or any(line.startswith("Warning:") for line in block.idle + block.limits + block.delivered)
    if exec_status:
        case.expect(case.status == exec_status[0], f"status {case.status}, not the command's {exec_status[0]}")
    else:
        want = 1 if warned else 0
        case.expect(case.status == want, f"status {case.status} after {'warnings' if warned else 'no warning'}, not {want}")
    case.expect(not case.stderr.strip(), f"stderr: {case.stderr.strip()!r}")


def check_series_reload(case):
    """A series whose middle window saw the driver reloaded with other
    tables: every file the tool kept open went away with the old policies.
    The first window is the old tables' and the last the new ones', each a
    whole report; the middle one's lists differ, so it says Test fail!, and
    nothing else; its limits run from the old policies' to the new ones'."""
    b, a = case.before, case.after
    slack = case_slack(case)
    windows = [window_seconds(case, blk) for blk in case.blocks]
    last = len(case.blocks) - 1
    case.expect([s for s, _ in b.tis[0]] != [s for s, _ in a.tis[0]], "the reload left policy0's table as it was")
    for n, block in enumerate(case.blocks):
        want = ["Test fail!"] if 0 < n < last else []
        case.expect(block.messages == want, f"window {n + 1}: messages {block.messages}, not {want}")
        if n in (0, last):
            check_figures(case, block, slack, series_window=windows[n], steps_of=b if n == 0 else a)
        ends = (b, b) if n == 0 else (a, a) if n == last else (b, a)
        for p in case.policies:
            for name in ("scaling_max_freq", "cpuinfo_max_freq"):
                values = [str(end.int_value(p, name)) for end in ends]
                line = f"policy{p}\t{name}\t{values[0]}\t{values[1]}"
                case.expect(line in block.limits, f"window {n + 1}: no line {line!r} in {block.limits}")
    case.expect(case.status == 1, f"status {case.status} after Test fail!, not 1")
    case.expect(not case.stderr.strip(), f"stderr: {case.stderr.strip()!r}")


def check_series_block(case, block, n):
    """The window at each end of a series lies at the step it started or
    ended at: policy0 moves only in the middle window."""
    last = int(case.meta["series"][0]) - 1
    for cluster, p in zip(block.clusters, case.policies):
        if p != 0 or n not in (0, last):
            continue
        snap = case.before if n == 0 else case.after
        cur = snap.current_step(p)
        steps = cluster["steps"]
        k = steps.index(cur) if cur in steps else None
        case.expect(k is not None and cluster["freq"][k] >= 97,
                    f"window {n + 1}: policy{p} was at {cur} kHz throughout, Freq there "
                    f"{cluster['freq'][k] if k is not None else '?'}%")


def mutations(case):
    """Reports that faults of the tool would print in place of this one: the
    checks must refuse every one of them."""
    text = case.stdout
    lines = text.split("\n")
    found = []

    def replaced(i, line):
        return "\n".join(lines[:i] + [line] + lines[i + 1:])

    # Every residency figure scaled to a quarter, as a denominator taken
    # from a CPU that came online gave.
    def quarter(line):
        if line.startswith("Freq\t") or re.match(r"cpu\d+\t", line):
            head, *cells = line.split("\t")
            n = len(cells) - (0 if head == "Freq" else 2)
            cells = [f"{figure(c) / 4:.2f}%" if i < n and figure(c) >= 1 else c for i, c in enumerate(cells)]
            return "\t".join([head] + cells)
        return line
    in_report = False
    scaled_lines = []
    for line in lines:
        in_report = (in_report or line.startswith("cpuN    ")) and not line.startswith("power_total:")
        scaled_lines.append(quarter(line) if in_report else line)
    scaled = "\n".join(scaled_lines)
    if scaled != text:
        found.append(("residency scaled to a quarter", scaled, case.status))
    required = expected_messages(case, case_slack(case))[0] if case.blocks else []
    for i, line in enumerate(lines):
        if line in required:
            found.append((f"without {line!r}", "\n".join(lines[:i] + lines[i + 1:]), case.status))
            break
    for i, line in enumerate(lines):
        if line.startswith("testing "):
            extra = f"Warning: cpu{case.ncpu - 1} came online during the window"
            if extra not in text:
                found.append(("a came-online warning of its own", "\n".join(lines[:i + 1] + [extra] + lines[i + 1:]),
                              case.status))
            break
    for i, line in enumerate(lines):
        if line.startswith("sum:\t") and figure(line.split("\t")[1]) > 0:
            found.append(("sum: 1% off", replaced(i, f"sum:\t{figure(line.split()[1]) * 1.01:.2f}kHZ"), case.status))
            break
    for i, line in enumerate(lines):
        m = re.fullmatch(r"(policy\d+\tscaling_max_freq\t)(\d+)(\t.*)", line)
        if m:
            found.append(("a limit misread", replaced(i, f"{m.group(1)}{int(m.group(2)) + 1000}{m.group(3)}"), case.status))
            break
    idle_from = next((i for i, line in enumerate(lines) if line.startswith("idle states: window")), len(lines))
    for i, line in enumerate(lines[idle_from:], idle_from):
        m = re.fullmatch(r"(cpu\d+\t[^\t]+\t)(\d+\.\d\d)%(\t.*)", line)
        if m and "\tsum\t" not in line:
            found.append(("an idle share doubled and 1%", replaced(i, f"{m.group(1)}{float(m.group(2)) * 2 + 1:.2f}%{m.group(3)}"),
                          case.status))
            break
    for i, line in enumerate(lines):
        m = re.fullmatch(r"(policy\d+\tscaling_cur_freq\t)(\d+)(\t.*)", line)
        if m:
            found.append(("a scaling_cur_freq misread", replaced(i, f"{m.group(1)}{int(m.group(2)) + 1000}{m.group(3)}"),
                          case.status))
            break
    if "exec_status" not in case.meta:
        found.append(("the other exit status", text, 1 - case.status if case.status in (0, 1) else 0))
    return found


def self_test(results, ncpu, policies, names, arch):
    """Runs the checks on altered copies of every report: each alteration
    must be refused."""
    missed = 0
    for name in names:
        folder = os.path.join(results, name)
        original = Case(folder, name, ncpu, policies)
        if "exec_missing" in original.meta:
            continue
        for what, stdout, status in mutations(original):
            case = Case(folder, name, ncpu, policies)
            case.stdout, case.status = stdout, status
            case.pre, case.blocks = parse_report(stdout)
            try:
                check_case(case)
            except Exception as error:
                case.fail(f"stopped: {error}")
            if not case.failures:
                missed += 1
                print(f"FAIL {arch} {name}: the checks passed a report with {what}")
    print(f"{'FAIL' if missed else 'ok  '} {arch}: the checks refuse altered reports")
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", required=True)
    parser.add_argument("--cpus", type=int, required=True)
    parser.add_argument("--policies", required=True)
    parser.add_argument("--self-test", action="store_true",
                        help="also check that altered copies of the reports are refused")
    parser.add_argument("results")
    options = parser.parse_args()
    policies = [int(p) for p in options.policies.split(",")]
    failed = 0
    names = sorted(d for d in os.listdir(options.results)
                   if os.path.exists(os.path.join(options.results, d, "status")))
    for name in names:
        case = Case(os.path.join(options.results, name), name, options.cpus, policies)
        try:
            check_case(case)
        except Exception as error:  # a report the parser could not follow is a failure too
            case.fail(f"the check stopped: {type(error).__name__}: {error}")
        if case.failures:
            failed += 1
            print(f"FAIL {options.arch} {name} ({' '.join(case.args)}; status {case.status})")
            for what in case.failures:
                print(f"     {what}")
        else:
            print(f"ok   {options.arch} {name}")
        for note in dict.fromkeys(case.notes):
            print(f"     (kernel: {note})")
    if not names:
        print(f"FAIL {options.arch}: no case came back")
        return 1
    if options.self_test and self_test(options.results, options.cpus, policies, names, options.arch):
        failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
