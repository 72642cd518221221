# GoogleTest for the tests, included before the first find_package(GTest).
#
# Native builds use the installed GoogleTest (libgtest-dev). A cross build
# cannot: Debian's cross sysroot has no AArch64 libgtest. Debian's
# `googletest` package ships the sources in /usr/src/googletest, so there
# they are built with the target compiler as part of this project, and
# find_package(GTest) is pointed at that build (FetchContent's
# OVERRIDE_FIND_PACKAGE), giving the same GTest::gtest and GTest::gtest_main
# targets as the installed package. Nothing is downloaded.
#
# A native build without libgtest-dev takes the same road, and
# -DTOLVARIN_GTEST_FROM_SOURCE=ON forces it.

option(TOLVARIN_GTEST_FROM_SOURCE
       "Build GoogleTest from its sources instead of using an installed one"
       ${CMAKE_CROSSCOMPILING})
set(TOLVARIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian package googletest)")

if(NOT TOLVARIN_GTEST_FROM_SOURCE)
  find_package(GTest QUIET)
endif()

if(NOT GTest_FOUND AND EXISTS ${TOLVARIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
  include(FetchContent)
  FetchContent_Declare(GTest
    SOURCE_DIR ${TOLVARIN_GTEST_SOURCE_DIR}
    OVERRIDE_FIND_PACKAGE)

  # GoogleMock is not used; the framework stays out of the install tree and
  # so out of the package.
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  set(FETCHCONTENT_QUIET ON)
  # Adds the sources as a subdirectory and writes the redirect that later
  # find_package(GTest) calls find first.
  FetchContent_MakeAvailable(GTest)

  foreach(lib IN ITEMS gtest gtest_main)
    # The project's warnings are set on the project's own targets only; the
    # framework's sources are built quietly (g++ 12 warns about them at -O3).
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()

  find_package(GTest REQUIRED)
  message(STATUS "GoogleTest: built from ${TOLVARIN_GTEST_SOURCE_DIR}")
endif()
if(NOT GTest_FOUND AND NOT EXISTS ${TOLVARIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(STATUS "GoogleTest: no sources in ${TOLVARIN_GTEST_SOURCE_DIR} "
                 "(apt-get install googletest)")
endif()
