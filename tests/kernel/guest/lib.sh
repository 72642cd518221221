# Shared by the kernel tests' /init and the commands that tolvarin -e runs
# in the guest (busybox ash).
# shellcheck shell=dash
CPU=/sys/devices/system/cpu
CF=$CPU/cpufreq

# The kernel's counters in one read each, by one process, into FILE as
# "path:line" (grep -H): the uptime, every policy's residency, transitions, limits and
# governor, every CPU's online file and cpuidle counters, /proc/stat, and
# the uptime again. The globs are expanded by the shell, so the files are
# read back to back. A file whose read the kernel refuses (EBUSY from a
# policy with no CPU online) gives no line: busybox grep passes over read
# errors.
snap() { # FILE
  grep -H '' /proc/uptime \
    "$CF"/policy*/stats/time_in_state "$CF"/policy*/stats/total_trans \
    "$CF"/policy*/scaling_min_freq "$CF"/policy*/scaling_max_freq \
    "$CF"/policy*/cpuinfo_min_freq "$CF"/policy*/cpuinfo_max_freq \
    "$CF"/policy*/scaling_governor "$CF"/policy*/scaling_cur_freq \
    "$CPU"/cpu[0-9]*/online \
    "$CPU"/cpu[0-9]*/cpuidle/state*/name "$CPU"/cpu[0-9]*/cpuidle/state*/time \
    "$CPU"/cpu[0-9]*/cpuidle/state*/usage "$CPU"/cpu[0-9]*/cpuidle/state*/above \
    "$CPU"/cpu[0-9]*/cpuidle/state*/below "$CPU"/cpu[0-9]*/cpuidle/state*/rejected \
    "$CPU"/cpuidle/current_driver \
    /proc/stat /proc/uptime > "$1" 2>&1
}

step() { # POLICY INDEX: the frequency of the INDEXth step, lowest first
  cut -d' ' -f$(($2 + 1)) "$CF/policy$1/scaling_available_frequencies"
}

setspeed() { # POLICY INDEX
  step "$1" "$2" > "$CF/policy$1/scaling_setspeed"
}

# Spins in the shell itself, with no process per turn, for CENTISECONDS of
# uptime.
uptime_cs() {
  local up rest
  read -r up rest < /proc/uptime
  echo "${up%.*}${up#*.}"
}
busy_for() { # CENTISECONDS
  local up rest end
  end=$(($(uptime_cs) + $1))
  while :; do
    read -r up rest < /proc/uptime
    [ "${up%.*}${up#*.}" -ge "$end" ] && return 0
  done
}
