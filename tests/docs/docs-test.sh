#!/bin/bash
# docs-test.sh VERSION: the documents that carry the version carry the
# project's (CMake's project() VERSION, the one place it is set): both
# manual pages' title lines and the changelog's first entry; and both pages
# format without a warning from man's checker.
set -uo pipefail
version=$1
repo=$(readlink -f -- "$(dirname -- "${BASH_SOURCE[0]}")/../..")
failed=0
fail() { echo "docs: FAIL: $*" >&2; failed=1; }

for page in "$repo/doc/tolvarin.1" "$repo/doc/tolvarin-report.1"; do
    th=$(grep -m1 '^\.TH ' "$page")
    [[ $th == *"\"tolvarin $version\""* ]] || fail "${page#"$repo"/}: title line without \"tolvarin $version\": $th"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "${page#"$repo"/}: $warnings"
    elif [[ ${CI-} == true ]]; then
        fail "man is not installed (apt-get install man-db)"
    fi
done
first=$(head -n 1 "$repo/packaging/changelog")
[[ $first == "tolvarin ($version) "* ]] || fail "packaging/changelog starts with another version: $first"
((failed == 0)) && echo "docs: version $version in both pages and the changelog; pages format cleanly"
exit "$failed"
