#!/bin/bash
# readme-commands-test.sh TOLVARIN TOLVARIN_REPORT
#
# The README's command examples, run from the project root with the built
# programs, so that what the README shows is what they do now.
#
# Which blocks run: a fenced block right after an HTML comment (GitHub does
# not render it), on its own line, of this form:
#
#   <!-- checked -->                  every command of the block runs
#   <!-- checked status=2 in=DIR -->  ... exits 2, run from DIR (from the root)
#   <!-- checked output -->           the block is the output of the last
#                                     command of the checked block before it
#   <!-- checked excerpt: COMMAND --> the block is part of COMMAND's output
#                                     (a command given in the prose); without
#                                     "excerpt" it is the whole output
#
# In a checked block, lines "$ CMD" are commands, each followed by its output
# up to the next "$ " line; a block without "$ " lines is all commands ("\"
# continues a line, a trailing " # ..." is a comment). A command's standard
# output and error are compared, together, with the shown output: exactly,
# except that a shown line "..." stands for any lines (none too) and "..."
# within a line for any text, which is how the README elides.
# tolvarin-report, tolvarin, build-release/... and build/... mean the
# programs given; scripts/try-fixture runs with TOLVARIN set to the given
# tolvarin, and needs the private mount namespace (namespace-check.sh): when
# it cannot be had, the other commands still run and the test then ends as
# one that cannot run (exit 2, skipped; under CI=true a failure).
#
# Not run, and why: scripts/measure (measures this machine, creates /mnt/data)
# and scripts/test (the whole suite, several minutes); tolvarin -t/-n/-e on
# this machine (real counters, windows of seconds to minutes, ./benchmark is
# the reader's own); install-deps, the aarch64 cross build and cpack/dpkg
# (network, long, install into the system); adb and a phone's root;
# systemctl and the node exporter (systemd, a service); the tolvarin-report
# examples on run.txt, log, old-log, before.txt, cut.txt, series.txt (files
# of the reader's own measurement, which the tree does not ship). So that a
# runnable example is not left out by oversight, a command of an unmarked
# block that starts with tolvarin-report or scripts/try-fixture and names
# only files that exist in the tree fails the test.
set -euo pipefail

test_name="readme-commands-test"
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
# shellcheck source-path=SCRIPTDIR source=../e2e/test-exits.sh
source "$here/../e2e/test-exits.sh"

[[ $# -eq 2 ]] || die "usage: readme-commands-test.sh TOLVARIN TOLVARIN_REPORT"
bin=$(readlink -f -- "$1")
report=$(readlink -f -- "$2")
[[ -x $bin && -x $report ]] || die "no built programs at $1 and $2"
repo=$(readlink -f -- "$here/../..")
readme=$repo/README.md

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-commands.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/bin"
ln -s "$bin" "$work/bin/tolvarin"
ln -s "$report" "$work/bin/tolvarin-report"

namespace_problem=
namespace_checked=false
failures=0
ran=0
skipped=()

# glob_of LINE: a shown output line as a bash pattern, "..." its wildcard.
glob_of() {
    local p=$1
    p=${p//\\/\\\\}
    p=${p//\*/\\*}
    p=${p//\?/\\?}
    p=${p//\[/\\[}
    REPLY=${p//.../*}
}

# output_matches SHOWN ACTUAL EXCERPT: the actual output's lines against the
# shown ones; with EXCERPT=true the shown lines may be any contiguous part.
output_matches() {
    local -a shown_lines actual_lines reach reached
    local s j k glob
    mapfile -t shown_lines <"$1"
    mapfile -t actual_lines <"$2"
    local m=${#actual_lines[@]}
    if [[ $3 == true ]]; then
        mapfile -t reach < <(seq 0 "$m")
    else
        reach=(0)
    fi
    for s in "${shown_lines[@]}"; do
        reached=()
        if [[ $s == "..." ]]; then
            mapfile -t reached < <(seq "${reach[0]}" "$m")
        else
            glob_of "$s"
            glob=$REPLY
            for j in "${reach[@]}"; do
                # shellcheck disable=SC2053
                ((j < m)) && [[ ${actual_lines[j]} == $glob ]] && reached+=($((j + 1)))
            done
        fi
        ((${#reached[@]})) || return 1
        reach=("${reached[@]}")
    done
    [[ $3 == true ]] && return 0
    for k in "${reach[@]}"; do
        ((k == m)) && return 0
    done
    return 1
}

# check LINE COMMAND DIR STATUS EXCERPT SHOWN_FILE: run one command; SHOWN_FILE
# empty when the README shows no output for it.
check() {
    local line=$1 cmd=$2 dir=$3 want=$4 excerpt=$5 shown=$6 status=0
    local try_re='(^|[[:space:];|&(])scripts/try-fixture'
    if [[ $cmd =~ $try_re ]]; then
        if ! $namespace_checked; then
            namespace_checked=true
            namespace_problem=$(bash "$repo/tests/e2e/namespace-check.sh") || true
        fi
        if [[ -n $namespace_problem ]]; then
            skipped+=("README.md:$line: $cmd")
            return
        fi
    fi
    local run
    run=$(sed -E 's#(^|[[:space:];|&(])(build-release|build)/(tolvarin-report|tolvarin)([[:space:]]|$)#\1\3\4#g' <<<"$cmd")
    ran=$((ran + 1))
    (cd "$repo/$dir" && PATH=$work/bin:$PATH TOLVARIN=$bin bash -c "$run") \
        </dev/null >"$work/actual" 2>&1 || status=$?
    if [[ $status != "$want" ]]; then
        echo "$test_name: FAIL: README.md:$line: exit status $status, not $want: $cmd" >&2
        sed 's/^/    /' "$work/actual" >&2
        failures=$((failures + 1))
        return
    fi
    if [[ -n $shown ]] && ! output_matches "$shown" "$work/actual" "$excerpt"; then
        echo "$test_name: FAIL: README.md:$line: the output differs from the one shown: $cmd" >&2
        echo "    (diff of the shown output, where \"...\" elides, and the actual one)" >&2
        diff "$shown" "$work/actual" | sed 's/^/    /' >&2 || true
        failures=$((failures + 1))
        return
    fi
    echo "README.md:$line: ok: $cmd"
}

# The README's lines, its blocks and their markers.
mapfile -t lines <"$readme"
n=${#lines[@]}
marker_re='^[[:space:]]*<!-- checked(( [a-z]+(=[^ :]+)?)*)(: (.*[^ ]))? -->$'
fence_re='^([[:space:]]*)```'
close_re='^[[:space:]]*```[[:space:]]*$'
operator_re='^[;|&<>]'
last_cmd=
last_dir=
last_status=
last_line=
checked_blocks=0
i=0
while ((i < n)); do
    line=${lines[i]}
    marker=false
    options=
    given=
    if [[ $line =~ $marker_re ]]; then
        marker=true
        options=${BASH_REMATCH[1]}
        given=${BASH_REMATCH[5]}
        i=$((i + 1))
        [[ $i -lt $n && ${lines[i]} =~ $fence_re ]] || fail "README.md:$i: a checked marker not right before a fenced block"
        line=${lines[i]}
    fi
    if ! [[ $line =~ $fence_re ]]; then
        i=$((i + 1))
        continue
    fi
    indent=${BASH_REMATCH[1]}
    start=$((i + 1))
    body=()
    i=$((i + 1))
    while ((i < n)) && ! [[ ${lines[i]} =~ $close_re ]]; do
        body+=("${lines[i]#"$indent"}")
        i=$((i + 1))
    done
    ((i < n)) || fail "README.md:$start: a fenced block without its end"
    i=$((i + 1))

    # The block's commands: "$ " lines with their output, or every line.
    cmds=()
    cmd_lines=()
    outputs=()
    if printf '%s\n' "${body[@]}" | grep -q '^\$ '; then
        for k in "${!body[@]}"; do
            b=${body[k]}
            if [[ $b == '$ '* ]]; then
                cmds+=("${b#\$ }")
                cmd_lines+=($((start + k + 1)))
                outputs+=("")
            elif ((${#cmds[@]})); then
                outputs[-1]+="$b"$'\n'
            fi
        done
    else
        joined=
        for k in "${!body[@]}"; do
            b=${body[k]}
            if [[ -n $joined ]]; then
                b=${b#"${b%%[![:space:]]*}"}
            else
                first=$((start + k + 1))
            fi
            if [[ $b == *\\ ]]; then
                joined+="${b%\\} "
                continue
            fi
            joined+=$b
            joined=$(sed -E 's/[[:space:]]+#[[:space:]].*$//; s/[[:space:]]+$//' <<<"$joined")
            if [[ -n $joined ]]; then
                cmds+=("$joined")
                cmd_lines+=("$first")
                outputs+=("-")
            fi
            joined=
        done
    fi

    if ! $marker; then
        # An unmarked command on files of the tree is one left out by oversight.
        for k in "${!cmds[@]}"; do
            read -ra words <<<"${cmds[k]}"
            case ${words[0]} in
                tolvarin-report | build-release/tolvarin-report | build/tolvarin-report | scripts/try-fixture) ;;
                *) continue ;;
            esac
            files=0
            missing=0
            for w in "${words[@]:1}"; do
                [[ $w =~ $operator_re ]] && break
                [[ $w == -* ]] && continue
                files=$((files + 1))
                [[ -e $repo/$w || ( ${words[0]} == scripts/try-fixture && -d $repo/tests/fixtures/$w ) ]] \
                    || missing=$((missing + 1))
            done
            ((files == 0 || missing > 0)) \
                || fail "README.md:${cmd_lines[k]}: runs on files of the tree but its block is not marked checked: ${cmds[k]}"
        done
        continue
    fi

    checked_blocks=$((checked_blocks + 1))
    dir=.
    want=0
    excerpt=false
    output=false
    for opt in $options; do
        case $opt in
            status=*) want=${opt#status=} ;;
            in=*) dir=${opt#in=} ;;
            excerpt) excerpt=true ;;
            output) output=true ;;
            *) fail "README.md:$((start - 1)): unknown marker option $opt" ;;
        esac
    done
    [[ -d $repo/$dir ]] || fail "README.md:$((start - 1)): no directory $dir"
    printf '%s\n' "${body[@]}" >"$work/block"
    if $output; then
        [[ -n $last_cmd ]] || fail "README.md:$((start - 1)): an output block after no checked command"
        check "$last_line" "$last_cmd" "$last_dir" "$last_status" "$excerpt" "$work/block"
        last_cmd=
        continue
    fi
    if [[ -n $given ]]; then
        check "$((start - 1))" "$given" "$dir" "$want" "$excerpt" "$work/block"
        continue
    fi
    ((${#cmds[@]})) || fail "README.md:$start: a checked block without commands"
    last_cmd=
    for k in "${!cmds[@]}"; do
        if [[ ${outputs[k]} == "-" ]]; then
            # Its output may be the next block (marked "output").
            if [[ -n $last_cmd ]]; then
                check "$last_line" "$last_cmd" "$last_dir" "$last_status" false ""
            fi
            last_cmd=${cmds[k]}
            last_line=${cmd_lines[k]}
            last_dir=$dir
            last_status=$want
        else
            printf '%s' "${outputs[k]}" >"$work/shown-$k"
            check "${cmd_lines[k]}" "${cmds[k]}" "$dir" "$want" "$excerpt" "$work/shown-$k"
        fi
    done
    # Run it now unless the next fenced block is marked as its output.
    after=$i
    while ((after < n)) && [[ -z ${lines[after]//[[:space:]]/} ]]; do after=$((after + 1)); done
    if [[ -n $last_cmd ]] && ! [[ ${lines[after]-} =~ ^[[:space:]]*'<!-- checked'.*' output'.*' -->'$ ]]; then
        check "$last_line" "$last_cmd" "$last_dir" "$last_status" false ""
        last_cmd=
    fi
done
[[ -z $last_cmd ]] || check "$last_line" "$last_cmd" "$last_dir" "$last_status" false ""

((checked_blocks > 0)) || fail "README.md has no block marked <!-- checked -->"
((failures == 0)) || fail "$failures of the README's commands do not do what it shows"
if ((${#skipped[@]})); then
    printf '  not run: %s\n' "${skipped[@]}" >&2
    die "scripts/try-fixture cannot run here: $namespace_problem"
fi
echo "$test_name: $ran commands of the README ran as shown"
