#!/bin/bash
# node-exporter-test.sh TOLVARIN_REPORT FIXTURES_DIR
#
# The export as Prometheus gets it: the real node exporter (Debian package
# prometheus-node-exporter), started here on 127.0.0.1 with only its textfile
# collector, reads the file that tolvarin-report --prom -o writes into its
# textfile folder; /metrics, fetched with curl, must hold every sample of
# the export with its labels and value, and node_textfile_scrape_error 0.
# Skips (77) when the exporter or curl is missing, fails under CI=true.
set -uo pipefail
report=$1 fixtures=$2

skip() {
    if [[ ${CI-} == true ]]; then
        echo "node-exporter: FAIL: $*" >&2
        exit 1
    fi
    echo "node-exporter: skipped: $*"
    exit 77
}

exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
[[ -n $exporter ]] || skip "no node exporter (apt-get install prometheus-node-exporter)"
command -v curl >/dev/null || skip "no curl (apt-get install curl)"

work=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/textfile"

# The export, written whole into the collector's folder.
"$report" --prom -o "$work/textfile/tolvarin.prom" "$fixtures/phone-4x4/expected/stdout" ||
    { echo "node-exporter: FAIL: tolvarin-report --prom did not write the export" >&2; exit 1; }

# A free port: one that nothing answers on, and where the exporter stays up.
for try in $(seq 1 20); do
    port=$((20000 + (RANDOM % 20000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$work/textfile" --log.level=error >"$work/exporter.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        curl -fsS "http://127.0.0.1:$port/metrics" -o "$work/metrics" 2>/dev/null && break 2
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
done
[[ -n $pid ]] || { echo "node-exporter: FAIL: the exporter did not answer:" >&2; cat "$work/exporter.log" >&2; exit 1; }

# Each sample as "name{labels sorted} value", the value as a number, so the
# exporter's own spelling of numbers (1.26290339e+09) and label order do
# not matter.
normalise() {
    grep -v '^#' "$1" | awk '{
        value = $NF + 0
        series = substr($0, 1, length($0) - length($NF) - 1)
        open = index(series, "{")
        if (open == 0) { printf "%s %.17g\n", series, value; next }
        name = substr(series, 1, open - 1)
        n = split(substr(series, open + 1, length(series) - open - 1), parts, "\",")
        for (i = 1; i < n; i++) parts[i] = parts[i] "\""
        for (i = 2; i <= n; i++) { v = parts[i]; j = i - 1
            while (j > 0 && parts[j] > v) { parts[j + 1] = parts[j]; j-- }
            parts[j + 1] = v }
        labels = parts[1]
        for (i = 2; i <= n; i++) labels = labels "," parts[i]
        printf "%s{%s} %.17g\n", name, labels, value
    }' | sort
}
normalise "$work/textfile/tolvarin.prom" >"$work/want"
normalise "$work/metrics" >"$work/got"
failed=0
samples=$(wc -l <"$work/want")
if [[ $samples -lt 100 ]]; then
    echo "node-exporter: FAIL: only $samples samples in the export" >&2
    failed=1
fi
missing=$(comm -23 "$work/want" "$work/got")
if [[ -n $missing ]]; then
    echo "node-exporter: FAIL: samples of the export not in /metrics:" >&2
    head -n 20 <<<"$missing" >&2
    failed=1
fi
for line in 'tolvarin_run_trusted{chip="vr5521"} 1' 'tolvarin_cluster_frequency_sum_hertz{chip="vr5521",cluster="4"} 656263230' \
    'node_textfile_scrape_error 0'; do
    grep -qxF "$line" "$work/got" || { echo "node-exporter: FAIL: /metrics lacks $line" >&2; failed=1; }
done
((failed == 0)) && echo "node-exporter: all $samples samples of the export scraped, node_textfile_scrape_error 0"
exit "$failed"
