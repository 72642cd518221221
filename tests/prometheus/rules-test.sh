#!/bin/bash
# rules-test.sh TOLVARIN_REPORT RULES FIXTURES MODELS
#
# The package's Prometheus rules (RULES) under promtool: `promtool check
# rules`, then `promtool test rules` on series made from real exports. Each
# machine of the test is a minute-by-minute sequence of fixture reports,
# each exported with the built tolvarin-report --prom as the service exports
# it; every sample of every export becomes a point of its series (with the
# instance and job labels a scrape adds), a series missing from a minute's
# export has no point then. The alerts and recording rules are then held
# against what those machines did:
#   a  capped (limits-caps) for 35 minutes, then not (idle-phone-4x4):
#      TolvarinClusterCapped for both its policies at 60 minutes
#   b  capped for 20 minutes only, then not, and its first 20 windows
#      untrusted (hotplug-unplug): no capped alert; TolvarinRunsUntrusted
#      from 15 minutes on, gone once its windows are trusted again
#   c  the 4+4 phone with its power profile at 3.8 V (power_profile.xml):
#      its power in watts, the busy frequency and the energy counter's
#      increase; TolvarinPowerHigh with the threshold set to 0.1 W, none
#      with 1 W
#   d  an export that stops being replaced at 10 minutes:
#      TolvarinExportStale from 21 minutes on (5 minutes past the
#      threshold, then the rule's 5 minutes); none at 15
# Exit 2 (skipped) without promtool or python3; a failure under CI=true.
set -euo pipefail

report_bin=$1 rules=$2 fixtures=$3 models=$4
for tool in promtool python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "rules-test: $tool is missing (apt-get install prometheus python3)" >&2
        [[ ${CI-} == true || ${CI-} == 1 ]] && exit 1
        exit 2
    fi
done
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

promtool check rules "$rules"

# export NAME FIXTURE [ARG...]: the fixture's report exported to NAME.prom.
export_of() {
    local name=$1 fixture=$2
    shift 2
    "$report_bin" --prom "$@" -o "$work/$name.prom" "$fixtures/$fixture/expected/stdout"
}
export_of capped limits-caps
export_of calm idle-phone-4x4
export_of untrusted hotplug-unplug
# The energy counter, run after run into one state file, as the service
# keeps it: five windows of the same phone.
state=$work/energy-total
for k in 1 2 3 4 5; do
    # Each window a report of its own (the counter adds a report once):
    # windows of 60 to 64 s.
    sed "s/^testing 1s\$/testing $((59 + k))s/" "$fixtures/phone-4x4/expected/stdout" > "$work/window-$k.txt"
    "$report_bin" --prom --power-model "$models/phone-4x4/power_profile.xml" --voltage 3.8 \
        --energy-total "$state" -o "$work/energy-$k.prom" "$work/window-$k.txt"
    # The counters as the exposition format wants them (a _total counter).
    promtool check metrics < "$work/energy-$k.prom"
done

python3 - "$work" "$rules" > "$work/test.yml" <<'EOF'
import re, sys
work, rules = sys.argv[1], sys.argv[2]
sample = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)$')

def read(name):
    out = {}
    for line in open(f"{work}/{name}.prom"):
        if line.startswith("#") or not line.strip():
            continue
        m = sample.match(line.rstrip("\n"))
        assert m, line
        out[(m.group(1), m.group(3) or "")] = m.group(4)
    return out

def series(instance, minutes):
    """minutes: the export of each minute from 0 (None: no export)."""
    keys = []
    for export in minutes:
        for key in export or {}:
            if key not in keys:
                keys.append(key)
    lines = []
    for name, labels in keys:
        values = [(e or {}).get((name, labels), "_") for e in minutes]
        more = (labels + "," if labels else "") + f'instance="{instance}",job="node"'
        lines.append(f"      - series: '{name}{{{more}}}'\n        values: '{' '.join(values)}'")
    return lines

capped, calm, untrusted = (read(n) for n in ("capped", "calm", "untrusted"))
energy = [read(f"energy-{k}") for k in range(1, 6)]
power = energy[0]
inputs = []
inputs += series("a:9100", [capped] * 35 + [calm] * 31)
inputs += series("b:9100", [capped if k < 20 else calm for k in range(66)])
b_trust = ["0" if k < 20 else "1" for k in range(66)]
# c: each energy export for 12 minutes, the last to the end.
inputs += series("c:9100", [energy[min(k // 12, 4)] for k in range(66)])
# b's windows: its first 20 untrusted.
inputs = [l for l in inputs if not (l.startswith("      - series: 'tolvarin_run_trusted{") and 'instance="b:9100"' in l)]
inputs.append("      - series: 'tolvarin_run_trusted{chip=\"vr5521\",instance=\"b:9100\",job=\"node\"}'\n"
              f"        values: '{' '.join(b_trust)}'")
for instance, mtime in (("a:9100", "0+60x65"), ("d:9100", "0+60x10 600x55")):
    inputs.append(f"      - series: 'node_textfile_mtime_seconds{{file=\"/var/lib/prometheus/node-exporter/tolvarin.prom\","
                  f"instance=\"{instance}\",job=\"node\"}}'\n        values: '{mtime}'")

def labels_of(export, name):
    return [dict(re.findall(r'(\w+)="([^"]*)"', labels)) for (n, labels) in export if n == name]

# An alert with its labels and its summary (the descriptions are left out
# of the rules the test loads).
def alert(name, summary, **labels):
    body = "\n".join(f"              {k}: '{v}'" for k, v in sorted(dict(labels, alertname=name, severity="warning").items()))
    return f"          - exp_labels:\n{body}\n            exp_annotations:\n              summary: '{summary}'"

def alerts(at, name, expected):
    items = "\n".join(expected) if expected else ""
    return (f"      - eval_time: {at}\n        alertname: {name}\n        exp_alerts:" +
            ("\n" + items if items else " []"))

chip = labels_of(capped, "tolvarin_run_trusted")[0]["chip"]
tests = []
capped_policies = [l["policy"] for l in labels_of(capped, "tolvarin_policy_capped")]
tests.append(alerts("60m", "TolvarinClusterCapped",
                    [alert("TolvarinClusterCapped", f"a:9100: policy {p} capped for most of the last hour",
                           chip=chip, instance="a:9100", job="node", policy=p)
                     for p in capped_policies]))
tests.append(alerts("10m", "TolvarinRunsUntrusted", []))
tests.append(alerts("16m", "TolvarinRunsUntrusted",
                    [alert("TolvarinRunsUntrusted", "b:9100: no trusted tolvarin window for 15 minutes",
                           chip=chip, instance="b:9100", job="node")]))
tests.append(alerts("40m", "TolvarinRunsUntrusted", []))
tests.append(alerts("15m", "TolvarinExportStale", []))
tests.append(alerts("22m", "TolvarinExportStale",
                    [alert("TolvarinExportStale", "d:9100: tolvarin export not refreshed for 12m 0s",
                           file="/var/lib/prometheus/node-exporter/tolvarin.prom",
                           instance="d:9100", job="node")]))

# Recording rules: values from the exports themselves.
power_total = sum(float(v) for (n, _), v in power.items() if n == "tolvarin_cluster_power_watts")
def cluster_frequency(cluster):
    total = float(power[("tolvarin_cluster_frequency_sum_hertz", f'cluster="{cluster}",chip="{chip}"')])
    shares = sum(float(v) for (n, l), v in power.items()
                 if n == "tolvarin_cpu_step_busy_ratio" and l.startswith(f'cluster="{cluster}",'))
    return total / shares
expr = []
expr.append(("30m", "instance:tolvarin_power_watts:sum",
             [('{__name__="instance:tolvarin_power_watts:sum",instance="c:9100"}', power_total)]))
# To the hertz: the sum of the shares may be added in another order.
expr.append(("30m", 'round(tolvarin:cluster_busy_frequency_hertz{instance="c:9100"})',
             [(f'{{chip="{chip}",cluster="{c}",instance="c:9100",job="node"}}', float(round(cluster_frequency(c))))
              for c in ("0", "4")]))
# The counter: 12 minutes of each of the five exports, so over the hour
# from 5 minutes (the range takes its first point) to 65 it went from the
# first export's total to the last's.
def joules(export):
    return [float(v) for (n, _), v in export.items() if n == "tolvarin_energy_joules_total"][0]
expr.append(("65m", "instance:tolvarin_energy_joules:increase1h",
             [('{__name__="instance:tolvarin_energy_joules:increase1h",instance="c:9100"}',
               joules(energy[4]) - joules(energy[0]))]))
rule_expr = []
for at, query, samples in expr:
    lines = []
    for labels, value in samples:
        lines.append(f"          - labels: '{labels}'\n            value: {value!r}")
    rule_expr.append(f"      - expr: '{query}'\n        eval_time: {at}\n        exp_samples:\n" + "\n".join(lines))

print("rule_files:\n  - rules.yml\nevaluation_interval: 1m\ntests:")
for threshold, fires in (("0.1", True), ("1", False)):
    print(f"  # threshold {threshold} W")
    print("  - interval: 1m\n    input_series:")
    print("\n".join(inputs))
    print("    alert_rule_test:")
    if threshold == "0.1":
        print("\n".join(tests))
    print(alerts("20m", "TolvarinPowerHigh",
                 [alert("TolvarinPowerHigh", "c:9100: CPU power %.2f W above the threshold for 15 minutes" % power_total,
                        instance="c:9100")] if fires else []))
    if threshold == "0.1":
        print("    promql_expr_test:")
        print("\n".join(rule_expr))
    print(f"    # rules-{threshold}")
EOF

# The threshold is the user's: the test sets it in a copy of the rules, one
# run for each of its thresholds.
grep -q '^        expr: vector(5)$' "$rules" || { echo "rules-test: the threshold's vector(5) is not in $rules" >&2; exit 1; }
status=0
for threshold in 0.1 1; do
    # The descriptions (folded blocks of lines under "description: >-")
    # are left out; the summaries are checked.
    sed "s/^        expr: vector(5)\$/        expr: vector($threshold)/" "$rules" |
        awk '/^ *description: >-$/ { skip = 1; next } skip && /^            / { next } { skip = 0; print }' > "$work/rules.yml"
    # The tests of this threshold only.
    awk -v t="$threshold" '
        /^  # threshold / { keep = ($3 == t) }
        /^tests:$/ || NR < 4 { print; next }
        keep' "$work/test.yml" > "$work/test-$threshold.yml"
    (cd "$work" && promtool test rules "test-$threshold.yml") || status=1
done
[[ $status == 0 ]] || exit 1
echo "rules-test: promtool check rules and test rules pass on series made from the fixtures' exports"
