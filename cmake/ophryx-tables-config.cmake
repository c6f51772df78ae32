# The CMake package of the six programs, for a build that makes its tables
# with them: find_package(ophryx-tables 1.0 REQUIRED) gives the imported
# executables ophryx-tables::QUADTAB ... ophryx-tables::DUOSIG and the
# function ophryx_add_tables. The programs run on the machine that builds:
# a cross build finds the host's programs here and never builds them for
# its target, and the version file accepts a target of any word size.
# Installed in lib/cmake/ophryx-tables of a prefix, and written into the
# build folder too (-Dophryx-tables_DIR=<build folder>); every path is
# found from this file's own folder.
if(CMAKE_VERSION VERSION_LESS 3.20)  # ophryx_add_tables uses cmake_path
  set(ophryx-tables_FOUND FALSE)
  set(ophryx-tables_NOT_FOUND_MESSAGE "ophryx-tables needs CMake 3.20 or later, not ${CMAKE_VERSION}")
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/ophryx-tables-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/ophryx_add_tables.cmake")
