#!/bin/bash
# export-script-test.sh: the script tolvarin.service runs, with stand-ins for
# the two programs (a report or an export written, and the status asked
# for), on the cases a machine meets: a report that cannot be trusted is
# exported; a failed run exports nothing; whatever happens, only the newest
# TOLVARIN_KEEP_REPORTS reports stay, so an export that keeps failing cannot
# fill the disk; a count that is not a whole number from 1 is refused. The
# settings of /etc/default/tolvarin reach the programs as the options they
# stand for, each value one argument; a value that could do more (a shell's
# words, a file name pattern, a relative path, options of its own) is
# refused and left out.
set -euo pipefail

source_script=$(cd "$(dirname "$0")/../.." && pwd)/packaging/systemd/tolvarin-export.in
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# The stand-ins write their arguments, one a line, to $STUB_ARGS.
cat > "$work/bin/tolvarin" <<'EOF'
#!/bin/sh
# -t WINDOW [--SECTION]... -o FILE
[ "$1" = -t ] || exit 64
[ -z "${STUB_ARGS:-}" ] || printf 'tolvarin %s\n' "$@" >> "$STUB_ARGS"
window=$2
while [ $# -gt 2 ]; do shift; done
[ "$1" = -o ] || exit 64
[ "${STUB_STATUS:-0}" -ge 2 ] || printf 'testing %ss\n' "$window" > "$2"
exit "${STUB_STATUS:-0}"
EOF
cat > "$work/bin/tolvarin-report" <<'EOF'
#!/bin/sh
# --prom [OPTION]... -o TEXTFILE -- REPORT
[ "$1" = --prom ] || exit 64
[ -z "${STUB_ARGS:-}" ] || printf 'tolvarin-report %s\n' "$@" >> "$STUB_ARGS"
while [ "$1" != -o ]; do shift; done
[ "$3" = -- ] || exit 64
{ echo "# from $4"; echo "tolvarin_run_trusted 1"; } > "$2" || exit 1
EOF
chmod +x "$work/bin/tolvarin" "$work/bin/tolvarin-report"
sed "s|@BINDIR@|$work/bin|g" "$source_script" > "$work/tolvarin-export"
grep -q '@BINDIR@' "$work/tolvarin-export" && fail "a placeholder is left in the script"

# run_case NAME KEEP STATUS TEXTFILE_FOLDER EXPECTED_STATUS EXPECTED_REPORTS
# (five reports of 2020 are there before the run; the run adds its own)
run_case() {
    local name=$1 keep=$2 status=$3 folder=$4 want_status=$5 want_reports=$6
    local state=$work/$name got=0 reports
    mkdir -p "$state/reports" "$work/$name-textfile"
    for day in 01 02 03 04 05; do echo old > "$state/reports/202001${day}T000000Z.txt"; done
    echo "not a report" > "$state/reports/notes.txt"
    STATE_DIRECTORY=$state TOLVARIN_KEEP_REPORTS=$keep STUB_STATUS=$status TOLVARIN_WINDOW=2 \
        TOLVARIN_TEXTFILE=$folder/tolvarin.prom sh "$work/tolvarin-export" >"$state/out" 2>"$state/err" || got=$?
    reports=$(find "$state/reports" -name '*Z.txt' | wc -l)
    [[ $got == "$want_status" ]] || fail "$name: status $got, not $want_status ($(cat "$state/err"))"
    [[ $reports == "$want_reports" ]] || fail "$name: $reports reports kept, not $want_reports"
    [[ -f $state/reports/notes.txt ]] || fail "$name: a file that is no report was removed"
    # The oldest go first.
    if ((want_reports < 6)) && [[ -f $state/reports/20200101T000000Z.txt ]]; then
        fail "$name: the oldest report was kept"
    fi
    cp "$state/err" "$work/$name.err"
}

# Exported, and the newest three kept.
run_case exported 3 0 "$work/exported-textfile" 0 3
grep -q '^tolvarin_run_trusted 1$' "$work/exported-textfile/tolvarin.prom" || fail "exported: no export"
# tolvarin's status 1 (a report that cannot be trusted): exported too.
run_case untrusted 3 1 "$work/untrusted-textfile" 0 3
[[ -f $work/untrusted-textfile/tolvarin.prom ]] || fail "untrusted: not exported"
# A failed run: nothing exported, its status, the old reports still pruned.
run_case failed 3 2 "$work/failed-textfile" 2 3
[[ ! -e $work/failed-textfile/tolvarin.prom ]] || fail "failed: exported"
grep -q 'tolvarin ended with status 2; nothing exported' "$work/failed.err" || fail "failed: no message"
# An export that fails (its folder is gone): status 1, and still no more
# than three reports, run after run.
run_case export-fails 3 0 "$work/no-such-folder" 1 3
# The count: not a number, zero, leading zeros.
run_case keep-word many 0 "$work/keep-word-textfile" 0 6
grep -q 'TOLVARIN_KEEP_REPORTS=many is not a whole number; 1440 reports are kept' "$work/keep-word.err" ||
    fail "keep-word: no message"
run_case keep-zero 0 0 "$work/keep-zero-textfile" 0 1
grep -q 'TOLVARIN_KEEP_REPORTS=0 would keep no report; 1 is kept' "$work/keep-zero.err" || fail "keep-zero: no message"
run_case keep-octal 004 0 "$work/keep-octal-textfile" 0 4
run_case keep-huge 99999999999999999999 0 "$work/keep-huge-textfile" 0 6

# settings_case NAME EXPECTED_ARGS VAR=VALUE...: the arguments the programs
# got (one a line, "tolvarin ARG" and "tolvarin-report ARG"), which must be
# EXPECTED_ARGS; the run's messages are left in $work/NAME.err.
settings_case() {
    local name=$1 want=$2 state got
    state=$work/$name
    shift 2
    mkdir -p "$state/reports"
    : > "$state/args"
    env STATE_DIRECTORY="$state" STUB_ARGS="$state/args" TOLVARIN_TEXTFILE="$state/tolvarin.prom" "$@" \
        sh "$work/tolvarin-export" >"$state/out" 2>"$work/$name.err" ||
        fail "$name: status $? ($(cat "$work/$name.err"))"
    # The report's name changes with the clock: written REPORT.
    got=$(sed -e "s|$state/reports/[0-9TZ]*\.txt|REPORT|" -e "s|$state|STATE|g" "$state/args")
    [[ $got == "$want" ]] || fail "$name: the programs got
$got
not
$want"
}
# args WORD...: one a line.
args() { printf '%s\n' "$@"; }
model=$work/power_profile.xml
echo '<device/>' > "$model"
plain=$(args "tolvarin -t" "tolvarin 60" "tolvarin -o" "tolvarin REPORT" "tolvarin-report --prom" "tolvarin-report -o" \
    "tolvarin-report STATE/tolvarin.prom" "tolvarin-report --" "tolvarin-report REPORT")
settings_case defaults "$plain"
settings_case all-set "$(args "tolvarin -t" "tolvarin 5" "tolvarin --idle" "tolvarin --limits" "tolvarin -o" \
    "tolvarin REPORT" "tolvarin-report --prom" "tolvarin-report --power-model=$model" \
    "tolvarin-report --energy-total=STATE/energy-total" "tolvarin-report --voltage=3.85" "tolvarin-report -o" \
    "tolvarin-report STATE/tolvarin.prom" "tolvarin-report --" "tolvarin-report REPORT")" \
    TOLVARIN_WINDOW=5 TOLVARIN_SECTIONS="  idle	limits idle " TOLVARIN_POWER_MODEL="$model" TOLVARIN_VOLTAGE=3.85
# Values that would be more than the setting: each refused with a message,
# and the run goes on with the default. A file named like a pattern's match
# must not be reached through the pattern.
touch "$work/--idle"
(
    cd "$work"
    # shellcheck disable=SC2016 # the words are meant literally
    settings_case hostile "$plain" TOLVARIN_WINDOW='60; touch pwned' \
        TOLVARIN_SECTIONS='$(touch pwned) `touch pwned` * ../idle --exec=/bin/sh -e' \
        TOLVARIN_POWER_MODEL='power_profile.xml' TOLVARIN_VOLTAGE='3.85 --svg'
    [[ ! -e pwned && ! -e $work/hostile/reports/pwned ]] || fail "hostile: a value was run"
)
# shellcheck disable=SC2016
for message in 'TOLVARIN_WINDOW=60; touch pwned is not a whole number' 'TOLVARIN_SECTIONS: "$(touch" is not a section' \
    'TOLVARIN_SECTIONS: "*" is not a section' 'TOLVARIN_SECTIONS: "-e" is not a section' \
    'TOLVARIN_POWER_MODEL=power_profile.xml is not an absolute path'; do
    grep -qF -- "$message" "$work/hostile.err" || fail "hostile: no message \"$message\" in: $(cat "$work/hostile.err")"
done
settings_case voltage-alone "$plain" TOLVARIN_VOLTAGE=3.85 TOLVARIN_WINDOW=0 TOLVARIN_POWER_MODEL=/nonexistent/model.xml
for message in 'TOLVARIN_WINDOW=0 is not a whole number of seconds from 1' \
    'TOLVARIN_POWER_MODEL=/nonexistent/model.xml does not exist' 'TOLVARIN_VOLTAGE is set without TOLVARIN_POWER_MODEL'; do
    grep -qF -- "$message" "$work/voltage-alone.err" || fail "voltage-alone: no message \"$message\""
done
settings_case bad-voltage "$(args "tolvarin -t" "tolvarin 60" "tolvarin -o" "tolvarin REPORT" "tolvarin-report --prom" \
    "tolvarin-report --power-model=$model" "tolvarin-report --energy-total=STATE/energy-total" "tolvarin-report -o" \
    "tolvarin-report STATE/tolvarin.prom" "tolvarin-report --" "tolvarin-report REPORT")" \
    TOLVARIN_POWER_MODEL="$model" TOLVARIN_VOLTAGE=3.8.5
grep -qF 'TOLVARIN_VOLTAGE=3.8.5 is not a number of volts' "$work/bad-voltage.err" || fail "bad-voltage: no message"

if ((failures != 0)); then
    exit 1
fi
# The clock behind the newest kept report: the new report sorts below
# them, and is still exported and kept, with a note; the oldest others go.
state=$work/clock-behind
mkdir -p "$state/reports" "$work/clock-behind-textfile"
for day in 01 02 03 04 05; do echo old > "$state/reports/209901${day}T000000Z.txt"; done
STATE_DIRECTORY=$state TOLVARIN_KEEP_REPORTS=3 TOLVARIN_WINDOW=2 \
    TOLVARIN_TEXTFILE=$work/clock-behind-textfile/tolvarin.prom sh "$work/tolvarin-export" >"$state/out" 2>"$state/err" ||
    fail "clock-behind: status $? ($(cat "$state/err"))"
mine=$(find "$state/reports" -name '*Z.txt' ! -name '2099*' -printf '%f\n')
[[ -n $mine ]] || fail "clock-behind: the new report was removed"
[[ $(find "$state/reports" -name '*Z.txt' | wc -l) == 3 ]] || fail "clock-behind: not 3 reports kept"
[[ -f $state/reports/20990105T000000Z.txt && -f $state/reports/20990104T000000Z.txt ]] ||
    fail "clock-behind: the newest others were not kept"
grep -q "^# from $state/reports/$mine\$" "$work/clock-behind-textfile/tolvarin.prom" || fail "clock-behind: not exported"
grep -q 'the clock is behind the newest kept report (20990105T000000Z.txt' "$state/err" || fail "clock-behind: no note"
# Pruning forks nothing per report.
grep -q basename "$source_script" && fail "the script forks basename"

echo "export script: every case passed"
