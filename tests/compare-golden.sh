#!/bin/bash
# compare-golden.sh GOLDEN OUTPUT TOOL
#
# The one comparison of a run's standard output with its golden file; the
# end-to-end tests, the memcheck runs, scripts/try-fixture and the package
# check all call it. Byte for byte, with one rule for NaN:
#
# printf prints the sign of a NaN, and the NaN that 0/0 yields is the
# processor's default NaN: its sign bit is set on x86 ("-nan") and clear on
# AArch64 ("nan"). The goldens hold the x86 form. TOOL is the binary that
# wrote OUTPUT; its ELF machine, not the machine running this script, decides
# which form to expect, so a cross-built binary run under an emulator is
# compared as its own target.
#
# Exits 0 when OUTPUT matches, 1 (showing the first differences) when not,
# 2 on a usage error.
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: compare-golden.sh GOLDEN OUTPUT TOOL" >&2; exit 2; }
golden=$1 output=$2 tool=$3
for file in "$golden" "$output" "$tool"; do
    [[ -f $file ]] || { echo "compare-golden: no such file: $file" >&2; exit 2; }
done

# e_machine, the 16-bit field at offset 18 of the ELF header (little-endian
# on every target here): 62 is x86-64, 3 is i386.
machine=$(od -An -tu2 -j18 -N2 -- "$tool" | tr -d ' ')
case $machine in
    62 | 3) expected() { cat -- "$golden"; } ;;
    *) expected() { sed 's/-nan/nan/g' -- "$golden"; } ;;
esac

if cmp -s <(expected) "$output"; then
    exit 0
fi
echo "compare-golden: $output differs from $golden (first differences, tabs shown as ^I):"
diff -u --label "golden $golden" --label "output $output" <(expected | cat -T) <(cat -T -- "$output") | head -40 || true
exit 1
