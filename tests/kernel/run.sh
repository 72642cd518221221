#!/usr/bin/env bash
# Runs tolvarin on Debian 12's own kernels under qemu (TCG), x86-64 and
# arm64 side by side, and holds every report against the kernel's counters
# (tests/kernel/check.py). See tests/kernel/README.md.
#
#   tests/kernel/run.sh [--tool-x86_64 PATH] [--tool-arm64 PATH] [--arch x86_64|arm64]... [--keep]
#
# Without --tool-*, the tools are build/tolvarin and build-aarch64/tolvarin
# (both static), brought up to date through their presets. Everything the
# stage fetches or builds is cached under build-kernel/: the Debian packages
# (fetched once with apt-get download, never installed), their unpacked
# trees, the stepfreq module, the initramfs and the guests' output.
#
# Exit status: 0 every check passed, 1 a check failed or a guest did not
# finish, 77 this machine cannot run the stage (the reason is printed).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
cache=$root/build-kernel
tool_x86_64=
tool_arm64=
arches=()
while [ $# -gt 0 ]; do
  case $1 in
    --tool-x86_64) tool_x86_64=$(realpath "$2"); shift 2 ;;
    --tool-arm64) tool_arm64=$(realpath "$2"); shift 2 ;;
    --arch) arches+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--tool-x86_64 PATH] [--tool-arm64 PATH] [--arch x86_64|arm64]..." >&2; exit 2 ;;
  esac
done
[ ${#arches[@]} -gt 0 ] || arches=(x86_64 arm64)

cannot() { echo "kernel: cannot run here: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || cannot "needs root (apt-get download of the kernels, dpkg --add-architecture arm64)"
for program in qemu-system-x86_64 qemu-system-aarch64 aarch64-linux-gnu-gcc make cpio dtc python3 apt-get dpkg-deb; do
  command -v "$program" >/dev/null ||
    cannot "$program is missing (scripts/install-deps qemu-system-x86 qemu-system-arm gcc-aarch64-linux-gnu make cpio device-tree-compiler python3)"
done

# --- the kernels: Debian 12's newest 6.1 images, headers and busybox ---------

declare -A deb_arch=([x86_64]=amd64 [arm64]=arm64)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64   # lets apt find arm64 packages; installs nothing
  apt-get update -q >/dev/null
fi
# The ABI of the newest image apt knows, as linux-image-amd64 depends on it:
# linux-image-6.1.0-NN-amd64.
abi=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: linux-image-\(6\.1\.0-[0-9]*\)-amd64$/\1/p' | head -1)
[ -n "$abi" ] || cannot "apt knows no linux-image-amd64 (apt-get update?)"
kver=$abi
debs=$cache/debs/$kver
if [ ! -e "$debs/.complete" ]; then
  echo "kernel: fetching Debian's $kver kernels, headers and busybox-static"
  rm -rf "$debs"
  mkdir -p "$debs"
  (cd "$debs" && apt-get download -q \
    "linux-image-$kver-amd64-unsigned" "linux-image-$kver-arm64-unsigned:arm64" \
    "linux-headers-$kver-amd64" "linux-headers-$kver-arm64:arm64" "linux-headers-$kver-common" \
    linux-kbuild-6.1 busybox-static busybox-static:arm64) ||
    cannot "apt-get download of the $kver packages failed"
  touch "$debs/.complete"
fi

unpack() { # ARCH
  local arch=$1 d=$cache/$1/$kver deb f
  f=${deb_arch[$arch]}
  [ -e "$d/.unpacked" ] && return 0
  rm -rf "$d"
  mkdir -p "$d/root" "$d/busybox"
  for deb in "$debs"/linux-image-"$kver"-"$f"-unsigned_*.deb "$debs"/linux-headers-"$kver"-"$f"_*.deb \
             "$debs"/linux-headers-"$kver"-common_*.deb "$debs"/linux-kbuild-6.1_*.deb; do
    dpkg-deb -x "$deb" "$d/root"
  done
  dpkg-deb -x "$debs"/busybox-static_*_"$f".deb "$d/busybox"
  # The flavour's Makefile includes the common headers by their installed
  # path; here they are unpacked elsewhere.
  printf 'include %s\n' "$d/root/usr/src/linux-headers-$kver-common/Makefile" \
    > "$d/root/usr/src/linux-headers-$kver-$f/Makefile"
  touch "$d/.unpacked"
}

build_module() { # ARCH
  local arch=$1 d=$cache/$1/$kver f
  f=${deb_arch[$arch]}
  mkdir -p "$d/module"
  if [ ! -e "$d/module/stepfreq.ko" ] || ! cmp -s tests/kernel/module/stepfreq.c "$d/module/stepfreq.c"; then
    cp tests/kernel/module/stepfreq.c tests/kernel/module/Kbuild "$d/module/"
    local cross=()
    [ "$arch" = arm64 ] && cross=(ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu-)
    make -s -C "$d/root/usr/src/linux-headers-$kver-$f" M="$d/module" "${cross[@]}" modules \
      > "$d/module/build.log" 2>&1 || { cat "$d/module/build.log" >&2; echo "kernel: the stepfreq module did not build" >&2; exit 1; }
  fi
}

tool_of() { # ARCH: the tool binary, built through its preset unless given
  local arch=$1
  if [ "$arch" = x86_64 ]; then
    if [ -z "$tool_x86_64" ]; then
      [ -f build/CMakeCache.txt ] || cmake --preset native >/dev/null
      cmake --build --preset native --target tolvarin -j "${JOBS:-$(nproc)}" >/dev/null
      tool_x86_64=$root/build/tolvarin
    fi
    echo "$tool_x86_64"
  else
    if [ -z "$tool_arm64" ]; then
      [ -f build-aarch64/CMakeCache.txt ] || cmake --preset aarch64 >/dev/null
      cmake --build --preset aarch64 --target tolvarin -j "${JOBS:-$(nproc)}" >/dev/null
      tool_arm64=$root/build-aarch64/tolvarin
    fi
    echo "$tool_arm64"
  fi
}

# --- the guests ---------------------------------------------------------------

# Layout of each guest: vCPUs, the first CPU of each stepfreq policy, qemu.
declare -A ncpu=([x86_64]=4 [arm64]=6)
declare -A first_cpus=([x86_64]="0,2" [arm64]="0,4")
common_cases="steps cap mid-offline last-offline last-online high-parked policy-offline policy-online cycle
  reset reload schedutil exec-steps exec-busy series series-reload exec-missing"
declare -A cases=([x86_64]="$common_cases" [arm64]="$common_cases idle-limits idle-hotplug none-at-both")

# arm64: qemu's virt tree with PSCI idle states added. qemu's PSCI emulation
# enters WFI for any CPU_SUSPEND whose power state has no affinity level
# above 0, and returns 0; a power-down state would then count as rejected in
# cpuidle (the kernel expects such a suspend to come back through its resume
# entry), so both extra states are standby states with their own state ids.
arm64_dtb() { # OUT
  local out=$1 tmp
  tmp=$(mktemp -d)
  qemu-system-aarch64 -M "virt,dumpdtb=$tmp/virt.dtb" -cpu cortex-a57 -smp "${ncpu[arm64]}" -m 512 \
    -display none >/dev/null 2>&1
  dtc -q -I dtb -O dts -o "$tmp/virt.dts" "$tmp/virt.dtb"
  {
    cat "$tmp/virt.dts" tests/kernel/guest/idle-states.dtsi
    local c
    for ((c = 0; c < ncpu[arm64]; c++)); do
      printf '&{/cpus/cpu@%d} { cpu-idle-states = <&CPU_RETENTION &CLUSTER_RETENTION>; };\n' "$c"
    done
  } > "$tmp/idle.dts"
  dtc -q -I dts -O dtb -o "$out" "$tmp/idle.dts"
  rm -rf "$tmp"
}

initramfs() { # ARCH OUT
  local arch=$1 out=$2 d=$cache/$1/$kver f tree tool
  f=${deb_arch[$arch]}
  tool=$(tool_of "$arch")
  tree=$cache/$arch/initramfs
  rm -rf "$tree"
  mkdir -p "$tree"/{bin,usr/bin,etc,proc,sys,dev,tmp,out,lib/kernel-test,mnt/data}
  chmod 0755 "$tree/mnt/data"
  cp "$d/busybox/bin/busybox" "$tree/bin/"
  ln -s busybox "$tree/bin/sh"
  cp "$tool" "$tree/usr/bin/tolvarin"
  cp tests/kernel/guest/init "$tree/init"
  chmod 0755 "$tree/init"
  cp tests/kernel/guest/lib.sh tests/kernel/guest/exec-steps.sh tests/kernel/guest/exec-busy.sh \
    "$d/module/stepfreq.ko" "$d/root/lib/modules/$kver-$f/kernel/drivers/cpufreq/cpufreq_userspace.ko" \
    "$tree/lib/kernel-test/"
  {
    echo "NCPU=${ncpu[$arch]}"
    echo "FIRST_CPUS=${first_cpus[$arch]}"
    echo "CASES=\"$(tr -s " \n" "  " <<<"${cases[$arch]}")\""
  } > "$tree/etc/kernel-test.conf"
  (cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0 | gzip -1) > "$out"
}

pids=()
# shellcheck disable=SC2317  # called from the traps
stop_guests() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap stop_guests EXIT
trap 'stop_guests; exit 130' INT
trap 'stop_guests; exit 143' TERM

# Each guest gets a hard limit; timeout sends qemu SIGTERM at its end, and
# SIGKILL 5 s later.
guest_seconds=200
boot() { # ARCH RUNDIR
  local arch=$1 run=$2 d=$cache/$1/$kver f
  f=${deb_arch[$arch]}
  local common=(-accel tcg -m 512 -smp "${ncpu[$arch]}" -display none -monitor none -no-reboot -nic none
                -serial "file:$run/console.txt" -initrd "$run/initrd.gz"
                -kernel "$d/root/boot/vmlinuz-$kver-$f")
  if [ "$arch" = x86_64 ]; then
    timeout -k 5 "$guest_seconds" qemu-system-x86_64 "${common[@]}" \
      -append "console=ttyS0 loglevel=1 panic=-1" < /dev/null > "$run/qemu.log" 2>&1 &
  else
    timeout -k 5 "$guest_seconds" qemu-system-aarch64 -M virt -cpu cortex-a57 -dtb "$run/virt-idle.dtb" "${common[@]}" \
      -append "console=ttyAMA0 loglevel=1 panic=-1" < /dev/null > "$run/qemu.log" 2>&1 &
  fi
  pids+=($!)
}

declare -A rundir
for arch in "${arches[@]}"; do
  unpack "$arch"
  build_module "$arch"
  run=$cache/$arch/run
  rm -rf "$run"
  mkdir -p "$run"
  rundir[$arch]=$run
  initramfs "$arch" "$run/initrd.gz"
  [ "$arch" = arm64 ] && arm64_dtb "$run/virt-idle.dtb"
done
started=$SECONDS
for arch in "${arches[@]}"; do
  boot "$arch" "${rundir[$arch]}"
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "kernel: the ${arches[$i]} guest ended with status $? (timeout: 124)" >&2; status=1; }
done
pids=()
echo "kernel: guests done in $((SECONDS - started)) s"

for arch in "${arches[@]}"; do
  run=${rundir[$arch]}
  mkdir -p "$run/out"
  if ! sed -n '/^@@@ kernel-test results begin/,/^@@@ kernel-test results end/p' "$run/console.txt" | tr -d '\r' |
      sed '1d;$d' | base64 -d 2>/dev/null | tar -xz -C "$run/out" 2>/dev/null; then
    echo "kernel: the $arch guest gave back no results; its console:" >&2
    tail -40 "$run/console.txt" >&2
    status=1
    continue
  fi
  echo "=== $arch ($(head -1 "$run/out/facts/uname"))"
  python3 tests/kernel/check.py --self-test --arch "$arch" --cpus "${ncpu[$arch]}" --policies "${first_cpus[$arch]}" \
    "$run/out" || status=1
done
exit "$status"
