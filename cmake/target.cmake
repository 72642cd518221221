# How the tool is linked for the machines it runs on. Included after the
# `tolvarin` target is defined.
#
# On a phone or a board the tool is one copied file, run against whatever C
# library the device has (often none of glibc's), so the cross build links
# it statically. The release configuration strips it: a device gets the
# smallest file, and a bug report comes with a capture, not a core dump.

option(TOLVARIN_STATIC "Link the tolvarin executable statically"
       ${CMAKE_CROSSCOMPILING})

# The companion travels in the same package, so it is linked the same way.
foreach(program IN ITEMS tolvarin tolvarin-report)
  if(TOLVARIN_STATIC)
    target_link_options(${program} PRIVATE -static)
  endif()
  target_link_options(${program} PRIVATE $<$<CONFIG:Release>:-s>)
endforeach()
