# The project's warnings, set on each of the project's own targets rather than
# as global flags, so code built from elsewhere (GoogleTest's sources in a
# cross build) keeps its own settings.
#
# Warnings become errors only with -DTOLVARIN_WERROR=ON, which the presets and
# CI set: a plain `cmake -S . -B build` with a newer compiler that finds
# something new still builds, and shows the warning.
#
# Included at the end of the top-level CMakeLists.txt, once every target
# exists: tolvarin_apply_warnings() walks the project's directories and
# gives every target compiled from them the same options, so a new target
# needs no line of its own.

option(TOLVARIN_WERROR "Treat warnings in the project's own code as errors" OFF)

set(tolvarin_warning_options -Wall -Wextra)
if(TOLVARIN_WERROR)
  list(APPEND tolvarin_warning_options -Werror)
endif()
# g++ 12 reports -Wrestrict inside libstdc++'s own string code at -O3 for
# plain string concatenation (GCC bug 105329), a false positive that later
# releases dropped.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND tolvarin_warning_options -Wno-restrict)
endif()

function(tolvarin_apply_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${tolvarin_warning_options})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    # Only the project's own folders: a dependency added as a subdirectory
    # lies outside the source tree.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      tolvarin_apply_warnings(${subdirectory})
    endif()
  endforeach()
endfunction()
