# Sourced by the scripts that run tolvarin on a fixture machine, inside a
# private mount namespace (unshare -m).
#
# bind_machine ROOT: puts the machine tree at ROOT in place of the kernel
# files the tool reads (/sys/devices/system/cpu, /proc/stat, /proc/cpuinfo)
# and of /mnt, where its identification file lives. Nothing mounted here
# leaks back to the host.
bind_machine() {
    local root=$1
    mount --make-rprivate /
    mount --bind "$root/sys/devices/system/cpu" /sys/devices/system/cpu
    mount --bind "$root/proc/stat" /proc/stat
    mount --bind "$root/proc/cpuinfo" /proc/cpuinfo
    mount --bind "$root/mnt" /mnt
}
