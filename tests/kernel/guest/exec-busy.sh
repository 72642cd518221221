# tolvarin -e runs this (pinned to cpu0): the counters, two seconds of busy
# loop, the counters again.
# shellcheck shell=dash
# shellcheck disable=SC1091
. /lib/kernel-test/lib.sh
snap "$1/inner-start"
busy_for 200
snap "$1/inner-end"
exit 0
