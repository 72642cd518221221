#!/bin/bash
# capture_energy_model.sh CAPTURE_DEVICE MODEL TOLVARIN_REPORT REPORT
#
# scripts/capture-device on a machine whose debugfs holds an energy model:
# in a private mount namespace MODEL (a fixture copy of the tree) is put at
# /sys/kernel/debug/energy_model, the capture runs under dash (a plain POSIX
# shell), and its energy_model/ must be the same tree and estimate REPORT.
# Then once without debugfs: no energy_model/, and "about" and standard
# error say why and how to mount it; and -h and --help print the usage.
# Needs root for the namespace; skipped without it (exit 77), except under
# CI=true, where that is a failure.
set -euo pipefail
capture=$1 model=$2 report_bin=$3 report=$4

if [[ ${1-} == --in-namespace ]]; then
    shift
    capture=$1 model=$2 out=$3
    mount --make-rprivate /
    mount -t tmpfs tmpfs /sys/kernel/debug
    mkdir /sys/kernel/debug/energy_model
    cp -R "$model/." /sys/kernel/debug/energy_model/
    dash "$capture" "$out/with" 0 >/dev/null
    umount /sys/kernel/debug
    # Without debugfs mounted (an empty tmpfs in its place, whatever the
    # machine has there) there is no energy model to copy.
    mount -t tmpfs tmpfs /sys/kernel/debug
    dash "$capture" "$out/without" 0 >/dev/null 2>"$out/without.err"
    umount /sys/kernel/debug
    # -h and --help print the usage, with how to get the model, and succeed.
    for option in -h --help; do
        dash "$capture" "$option" >"$out/help$option"
    done
    exit 0
fi

if [[ $EUID -ne 0 ]] || ! unshare -m true 2>/dev/null || ! command -v dash >/dev/null; then
    if [[ ${CI-} == true ]]; then
        echo "capture_energy_model: needs root, unshare -m and dash" >&2
        exit 1
    fi
    echo "skipped: needs root (a private mount namespace) and dash"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -m "$BASH" "$0" --in-namespace "$capture" "$model" "$work"

diff -r "$model" "$work/with/energy_model"
grep -qx 'energy model: copied to energy_model/' "$work/with/about"
"$report_bin" --text --power-model "$work/with/energy_model" "$report" | head -n 1 \
    | grep -q '^# power re-estimated from the energy model .*; unit: mW$'

[[ ! -e $work/without/energy_model ]]
mount_hint='mount -t debugfs none /sys/kernel/debug'
grep -qxF "energy model: not available: debugfs is not mounted (as root: $mount_hint)" "$work/without/about"
grep -qxF "capture-device: energy model not available: debugfs is not mounted (as root: $mount_hint); the capture goes without it" \
    "$work/without.err"
for option in -h --help; do
    head -n 1 "$work/help$option" | grep -qx 'usage: capture-device OUTDIR \[SECONDS\]'
    grep -qF "$mount_hint" "$work/help$option"
    grep -q 'needs root, a kernel with an energy' "$work/help$option"
done
echo "capture-device copied the energy model, and went without it when debugfs was absent"
