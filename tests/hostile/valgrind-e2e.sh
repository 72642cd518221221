#!/bin/bash
# valgrind-e2e.sh TOLVARIN [FIXTURE...]
#
# End-to-end runs under valgrind's memcheck: each fixture machine (default:
# phone-4x4 and hostile-huge-numbers) is run through tests/e2e/run-fixture.sh
# with the tool started as "valgrind --error-exitcode=99 --leak-check=full
# TOLVARIN". A run passes when memcheck reports no error and no leak (any
# would turn the status into 99) and stdout and the status are the golden
# ones. Needs root, as run-fixture.sh does. Exit status 0 on success, 1 on a
# failure, 2 when it cannot run.
set -euo pipefail

# Under CI (CI=true) a test that cannot set up its environment fails.
die() {
    echo "valgrind-e2e: $*" >&2
    [[ ${CI-} == true || ${CI-} == 1 ]] && exit 1
    exit 2
}
[[ $# -ge 1 ]] || die "usage: valgrind-e2e.sh TOLVARIN [FIXTURE...]"
bin=$(readlink -f -- "$1")
shift
[[ -x $bin ]] || die "not an executable: $bin"
command -v valgrind >/dev/null || die "valgrind is not installed (apt-get install valgrind)"
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")
fixtures=$here/../fixtures
harness=$here/../e2e/run-fixture.sh
compare=$here/../compare-golden.sh
problem=$(bash "$here/../e2e/namespace-check.sh") || die "cannot run here: $problem"
(($# > 0)) || set -- phone-4x4 hostile-huge-numbers

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvarin-valgrind.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# The harness runs whatever TOLVARIN names; this wrapper puts memcheck in
# front of the real binary. Its log goes to the run's stderr.
cat > "$work/tolvarin" <<WRAP
#!/bin/bash
exec valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \\
    --track-origins=yes "$bin" "\$@"
WRAP
chmod +x "$work/tolvarin"

failed=0
for name in "$@"; do
    fixture=$fixtures/$name
    [[ -d $fixture/expected ]] || die "no fixture $name"
    out=$work/out-$name
    rc=0
    bash "$harness" "$work/tolvarin" "$fixture" "$out" || rc=$?
    if ((rc != 0)); then
        echo "valgrind-e2e: $name: harness failed ($rc)" >&2
        failed=1
        continue
    fi
    problems=()
    status=$(cat "$out/status")
    [[ $status == 99 ]] && problems+=("memcheck reported errors")
    [[ $status == "$(tr -d '[:space:]' < "$fixture/expected/status")" ]] || problems+=("status $status")
    bash "$compare" "$fixture/expected/stdout" "$out/stdout" "$bin" >&2 || problems+=("stdout differs from the golden")
    if ((${#problems[@]} > 0)); then
        echo "valgrind-e2e: $name: FAIL: ${problems[*]}" >&2
        cat "$out/stderr" >&2
        failed=1
    else
        echo "valgrind-e2e: $name: memcheck clean, output as expected"
    fi
done
exit "$failed"
