# tolvarin -e runs this: it reads the counters right after it starts, steps
# policy0 twice, reads them again right before it ends, and exits 3.
# shellcheck shell=dash
# shellcheck disable=SC1091
. /lib/kernel-test/lib.sh
snap "$1/inner-start"
sleep 0.6
setspeed 0 1
sleep 0.6
setspeed 0 2
sleep 0.6
snap "$1/inner-end"
exit 3
