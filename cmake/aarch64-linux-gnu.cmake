# Cross build for Linux on AArch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu) on an x86-64 machine:
#
#   cmake --preset aarch64        (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
#
# Debian's cross compiler is not a sysroot compiler: it finds the AArch64
# C library and libstdc++ under /usr/aarch64-linux-gnu/{include,lib} on its
# own. So CMAKE_SYSROOT stays unset (a --sysroot would hide them) and that
# directory is only the root for CMake's own searches of libraries, headers
# and packages; programs (gzip, dpkg, the emulator) are taken from the host.
#
# Test programs run on the host through user-mode emulation. "-L" gives the
# emulator the AArch64 dynamic loader and libraries, so the dynamically
# linked test binaries run as well as the static tool.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TOLVARIN_TARGET_TRIPLE aarch64-linux-gnu)
set(TOLVARIN_TARGET_ROOT /usr/aarch64-linux-gnu CACHE PATH
    "Directory holding the AArch64 C library and libstdc++")

set(CMAKE_C_COMPILER ${TOLVARIN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TOLVARIN_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${TOLVARIN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# try_compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVARIN_TARGET_ROOT)

find_program(TOLVARIN_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64
             DOC "User-mode emulator that runs AArch64 test programs")
if(TOLVARIN_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${TOLVARIN_QEMU_AARCH64} -L ${TOLVARIN_TARGET_ROOT})
else()
  # Keep the name, so a missing package shows as "qemu-aarch64-static: not
  # found" when the tests are listed, instead of running AArch64 binaries on
  # the host.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      qemu-aarch64-static -L ${TOLVARIN_TARGET_ROOT})
endif()
