# Sourced by the scripts that run tolvarin on a fixture machine, inside a
# new mount namespace (unshare -m --propagation unchanged, see below).
#
# bind_machine ROOT: puts the machine tree at ROOT in place of the kernel
# files the tool reads (/sys/devices/system/cpu, /proc/stat, /proc/cpuinfo,
# and /sys/class and /sys/bus where the tree has them) and of /mnt, where its
# identification file lives. Nothing mounted here leaks back to the host.
# Returns 1, having said why, when it cannot be done safely.
#
# The namespace starts as a copy of the host's mounts, and a copy of a
# shared mount stays a peer of the original: whatever is mounted on it would
# appear on the host as well. So before the first bind, the mounts that the
# binds land on are made private here. unshare's own --propagation private
# does that for the whole tree by changing "/", which fails with EINVAL
# where "/" is not the root of a mount (a chroot, some containers); hence
# unshare is told to leave propagation alone, and make_mounts_private does
# it, falling back to the mounts that hold each target when "/" is not one.
#
# A machine with a thermal class (for --thermal) has its sys/class/thermal
# bound over the host's (or its whole sys/class, where the host has none),
# and its sys/devices/virtual, where the kernel keeps the zones and cooling
# devices the class links to, over /sys/devices/virtual.
bind_machine() {
    local root=$1
    machine_targets=(/sys/devices/system/cpu /proc/stat /proc/cpuinfo /mnt)
    if [[ -d $root/sys/class/thermal ]]; then
        machine_targets+=(/sys/devices/virtual)
        mkdir -p "$root/sys/devices/virtual"
    fi
    make_mounts_private || return 1
    mount --bind "$root/sys/devices/system/cpu" /sys/devices/system/cpu &&
        mount --bind "$root/proc/stat" /proc/stat &&
        mount --bind "$root/proc/cpuinfo" /proc/cpuinfo &&
        mount --bind "$root/mnt" /mnt || return 1
    # The sensor classes --energy lists (hwmon, power_supply, the IIO bus),
    # only for a machine that has them: a tree with sys/class or sys/bus
    # stands for the whole folder, so the host's own sensors stay out of it.
    local folder
    for folder in sys/class sys/bus; do
        if [[ -d $root/$folder ]]; then
            mount --bind "$root/$folder" "/$folder" || return 1
        fi
    done
    # The devfreq class, for the machines that have one. A kernel without
    # devfreq has no /sys/class/devfreq to bind over, and sysfs takes no new
    # names, so the tree's whole sys/class stands in for the host's then.
    if [[ -d $root/sys/class/devfreq ]]; then
        if [[ -d /sys/class/devfreq ]]; then
            mount --bind "$root/sys/class/devfreq" /sys/class/devfreq
        else
            mount --bind "$root/sys/class" /sys/class
        fi
    fi
    if [[ -d $root/sys/class/thermal ]]; then
        if [[ -d /sys/class/thermal ]]; then
            mount --bind "$root/sys/class/thermal" /sys/class/thermal || return 1
        elif [[ ! -d $root/sys/class/devfreq || -d /sys/class/devfreq ]]; then
            mount --bind "$root/sys/class" /sys/class || return 1
        fi
        mount --bind "$root/sys/devices/virtual" /sys/devices/virtual || return 1
    fi
}

# The paths bind_machine mounts over (for a machine with a thermal class,
# also /sys/devices/virtual).
machine_targets=(/sys/devices/system/cpu /proc/stat /proc/cpuinfo /mnt /sys/class /sys/bus)

# make_mounts_private: in a new mount namespace, makes private every mount
# that bind_machine mounts on. Prints the cause and the fix on standard
# error and returns 1 when one of them cannot be reached.
make_mounts_private() {
    local target holder fix
    for target in "${machine_targets[@]}"; do
        if [[ ! -e $target ]]; then
            case $target in
                /proc/*) fix="mount -t proc proc /proc" ;;
                /sys/*) fix="mount -t sysfs sysfs /sys" ;;
                *) fix="mkdir $target" ;;
            esac
            echo "$target does not exist here, so a fixture machine cannot be bound over it ($fix)" >&2
            return 1
        fi
    done
    mount --make-rprivate / 2>/dev/null && return 0

    # "/" is not a mount point. A mount whose mount point lies outside this
    # root is not listed in mountinfo and cannot be named, so findmnt finds
    # no mount for a path on it: a bind over such a path would propagate
    # to the host unseen. Any other mount can be made private here.
    for target in "${machine_targets[@]}"; do
        if ! holder=$(findmnt -n -o TARGET -T "$target" 2>/dev/null) || [[ -z $holder ]]; then
            echo "\"/\" is not a mount point here (a chroot or a container without a root mount)," \
                 "and $target lies on the mount that holds it, which cannot be made private, so a bind" \
                 "over it could show on the host; make $target a mount point (mount --bind $target $target)," \
                 "or enter the chroot through a directory that is one (mount --bind DIR DIR; chroot DIR)" >&2
            return 1
        fi
        mount --make-rprivate "$holder" || return 1
    done
}
