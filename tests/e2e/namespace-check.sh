#!/bin/bash
# namespace-check.sh: can this machine run tolvarin on fixture machines (the
# end-to-end tests, the hostile runs, scripts/try-fixture)?
#
# Prints nothing and exits 0 when it can. Otherwise prints one line, the
# cause and the fix, and exits 1. It sets up a throwaway mount namespace as
# bind_machine does, up to the first bind, so it finds exactly what a run
# would hit.
set -uo pipefail
here=$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")

if [[ ${1-} == --in-namespace ]]; then
    # shellcheck source=bind-machine.sh
    source "$here/bind-machine.sh"
    make_mounts_private
    exit
fi

if [[ $EUID -ne 0 ]]; then
    echo "not running as root, which the private mount namespace needs (run as root, e.g. with sudo)"
    exit 1
fi
for tool in unshare mount findmnt; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (apt-get install util-linux mount)"; exit 1; }
done
if ! error=$(unshare -m --propagation unchanged true 2>&1); then
    echo "\"unshare -m\" fails here: ${error:-no message} (a container without CAP_SYS_ADMIN: run it with that capability, e.g. docker run --privileged)"
    exit 1
fi
if ! problem=$(unshare -m --propagation unchanged "$BASH" "$here/namespace-check.sh" --in-namespace 2>&1); then
    echo "${problem:-the mounts could not be made private}"
    exit 1
fi
exit 0
