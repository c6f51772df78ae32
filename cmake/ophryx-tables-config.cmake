# The CMake package of the six programs, for a build that makes its tables
# with them: find_package(ophryx-tables 1.0 REQUIRED) gives the imported
# executables ophryx-tables::QUADTAB ... ophryx-tables::DUOSIG and the
# function ophryx_add_tables. The programs run on the machine that builds:
# a cross build finds the host's programs here and never builds them for
# its target, and the version file accepts a target of any word size.
# Installed in lib/cmake/ophryx-tables of a prefix, and written into the
# build folder too (-Dophryx-tables_DIR=<build folder>); every path is
# found from this file's own folder.
include("${CMAKE_CURRENT_LIST_DIR}/ophryx-tables-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/ophryx_add_tables.cmake")
