# Sourced by the test scripts under tests/e2e, after setting test_name: how
# they end when they cannot run or find a fault.
#
# die MESSAGE: this machine cannot run the test: exit 2, which ctest counts
# as skipped, except under CI (CI=true), where a test that cannot set up its
# environment fails (exit 1).
die() {
    echo "$test_name: $*" >&2
    [[ ${CI-} == true || ${CI-} == 1 ]] && exit 1
    exit 2
}

# fail MESSAGE: the test found a fault.
fail() {
    echo "$test_name: FAIL: $*" >&2
    exit 1
}
