#!/bin/bash
# docs-test.sh VERSION: the documents that carry the version carry the
# project's (CMake's project() VERSION, the one place it is set): both
# manual pages' title lines and the changelog's first entry; and both pages
# format without a complaint from groff (all warnings, -ww) or mandoc's
# checker (-Tlint: errors, warnings and style notes).
set -uo pipefail
version=$1
repo=$(readlink -f -- "$(dirname -- "${BASH_SOURCE[0]}")/../..")
failed=0
fail() { echo "docs: FAIL: $*" >&2; failed=1; }

# lint_page PAGE: every complaint of both formatters about PAGE, one a line,
# nothing for a clean page. groff runs as man runs it for a page whose first
# line asks for tbl. Of mandoc's style notes one is passed over: a source
# line longer than 80 bytes changes nothing a reader sees (the text is
# filled), and a page's NAME line or a message quoted whole can need one.
lint_page() {
    groff -t -ww -man -Tutf8 -z "$1" 2>&1
    mandoc -Tlint "$1" 2>&1 | grep -v ': STYLE: input text line longer than 80 bytes: '
}

have_linters=true
for tool in groff mandoc; do
    if ! command -v "$tool" >/dev/null; then
        have_linters=false
        if [[ ${CI-} == true ]]; then
            fail "$tool is not installed (scripts/install-deps installs it)"
        else
            echo "docs: $tool is not installed (scripts/install-deps installs it): the pages' format is not checked" >&2
        fi
    fi
done

if $have_linters; then
    # The checks themselves: each flawed page must draw the complaint named
    # beside it, so that a formatter that stopped reporting, or a filter
    # that hid too much, fails here rather than passing every page.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    head='.TH T 1 2026-01-01 "t 1" "User Commands"\n.SH NAME\nt \\- t\n.SH DESCRIPTION\n'
    tab=$'\t'
    cases=(
        "clean page, with a long text line|$(printf 'words %.0s' {1..20})past the eightieth byte|"
        "tab in an unquoted macro argument|.B a${tab}b|tab character in unquoted macro argument"
        "tab in filled text|a${tab}b|tab in filled text"
        "form feed where an escape was meant|.BI a b $(printf '\f')R,|skipping bad character"
        "macro that does not exist|.XY word|macro 'XY' not defined"
        "space at a line's end|text |whitespace at end of input line"
        "empty paragraph|.PP\n.PP\ntext|skipping paragraph macro"
    )
    for row in "${cases[@]}"; do
        IFS='|' read -r name body expected <<<"$row"
        printf "$head" >"$work/page.1"
        printf '%b\n' "$body" >>"$work/page.1"
        got=$(lint_page "$work/page.1")
        if [[ -z $expected ]]; then
            [[ -z $got ]] || fail "check of a $name: complaints where none were due: $got"
        elif [[ $got != *"$expected"* ]]; then
            fail "check of a $name: expected \"$expected\", got: ${got:-nothing}"
        fi
    done
fi

for page in "$repo/doc/tolvarin.1" "$repo/doc/tolvarin-report.1"; do
    th=$(grep -m1 '^\.TH ' "$page")
    [[ $th == *"\"tolvarin $version\""* ]] || fail "${page#"$repo"/}: title line without \"tolvarin $version\": $th"
    if $have_linters; then
        complaints=$(lint_page "$page")
        [[ -z $complaints ]] || fail "${page#"$repo"/}:"$'\n'"$complaints"
    fi
done
first=$(head -n 1 "$repo/packaging/changelog")
[[ $first == "tolvarin ($version) "* ]] || fail "packaging/changelog starts with another version: $first"
((failed == 0)) && echo "docs: version $version in both pages and the changelog; pages format without a complaint"
exit "$failed"
