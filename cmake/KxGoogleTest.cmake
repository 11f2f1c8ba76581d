# GoogleTest for the tests: the installed package where there is one (Debian's libgtest-dev,
# MSYS2's), else built here from its sources. A cross build for Windows finds no package (it
# looks in the mingw sysroot and the Qt prefix only), so it builds Debian's googletest sources
# (package googletest) with the cross compiler, inside the build tree.
set(KX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built when no installed GoogleTest is found")

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  if(NOT EXISTS ${KX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest: install it (Debian: libgtest-dev; for a cross build: "
                        "googletest) or set KX_GOOGLETEST_SOURCE to its sources")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
