#!/bin/bash
# readme-promql-test.sh: every PromQL query of the README's "Watching a fleet"
# parses, as promtool checks a recording rule's expression. Exit 2 (skipped)
# without promtool, a failure under CI=true.
set -euo pipefail

readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
if ! command -v promtool >/dev/null; then
    echo "promtool is missing: apt-get install prometheus" >&2
    [[ ${CI-} == true || ${CI-} == 1 ]] && exit 1
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# The queries: the lines of the promql block that are not comments.
awk '/^```promql$/ { inside = 1; next } /^```$/ { inside = 0 } inside && NF && !/^#/' "$readme" > "$work/queries"
count=$(wc -l < "$work/queries")
((count > 0)) || { echo "no PromQL query in the README" >&2; exit 1; }
{
    echo "groups:"
    echo "- name: readme"
    echo "  rules:"
    n=0
    while IFS= read -r query; do
        echo "  - record: readme:query$n"
        # Single-quoted YAML: a quote is written twice.
        echo "    expr: '${query//\'/\'\'}'"
        n=$((n + 1))
    done < "$work/queries"
} > "$work/rules.yml"
promtool check rules "$work/rules.yml"
echo "README: $count PromQL queries parse"
