# How the tool is linked for the machines it runs on. Included after the
# `tolvarin` target is defined.
#
# With it, the tool with a window clock that steps by a set length from one
# snapshot to the next (tests/e2e/stepped_clock_main.cpp): the end-to-end
# tests run the fixtures whose goldens hold idle and limit ratios with it,
# and scripts/try-fixture replays those fixtures and device captures with
# it. It is defined here, with the programs rather than the tests, so that a
# release build (scripts/measure) makes it too, and linked as the tool is;
# it is never installed.
#
# On a phone or a board the tool is one copied file, run against whatever C
# library the device has (often none of glibc's), so it is linked
# statically. Natively too: a static tool maps in only the parts of the C
# library it calls, where the shared library brings about 1.5 MB of resident
# pages with it (3.2 MB against 4.1 MB peak at 1024 CPUs), and it starts
# faster. Sanitizer runtimes cannot be linked statically, so sanitizer
# builds stay dynamic. The release configuration strips it: a device gets the
# smallest file, and a bug report comes with a capture, not a core dump.

if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(tolvarin_static_default OFF)
else()
  set(tolvarin_static_default ON)
endif()
option(TOLVARIN_STATIC "Link the tolvarin executables statically" ${tolvarin_static_default})

add_executable(tolvarin-stepped-clock tests/e2e/stepped_clock_main.cpp)
target_link_libraries(tolvarin-stepped-clock PRIVATE tolvarin_core)

# The companion travels in the same package, and the stepped-clock tool stands
# in for the tool in replays, so both are linked the same way.
foreach(program IN ITEMS tolvarin tolvarin-report tolvarin-stepped-clock)
  if(TOLVARIN_STATIC)
    target_link_options(${program} PRIVATE -static)
  endif()
  target_link_options(${program} PRIVATE $<$<CONFIG:Release>:-s>)
endforeach()
