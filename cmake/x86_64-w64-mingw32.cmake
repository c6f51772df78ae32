# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (POSIX
# threads model). MPFR, GMP and GoogleTest come from the prefix that
# scripts/build-windows-deps fills; the programs and tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The prefix is the one that scripts/install-cross-deps windows builds and
# links as <cache>/ophryx/windows-deps/current (<cache>: XDG_CACHE_HOME or
# ~/.cache); OPHRYX_WINDOWS_DEPS, given to CMake or in the environment, names
# another. Nothing is built at configure time. Try-compile projects get the
# path passed down.
if(NOT DEFINED OPHRYX_WINDOWS_DEPS)
  if(NOT "$ENV{OPHRYX_WINDOWS_DEPS}" STREQUAL "")
    set(ophryx_deps_prefix "$ENV{OPHRYX_WINDOWS_DEPS}")
  elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(ophryx_deps_prefix "$ENV{XDG_CACHE_HOME}/ophryx/windows-deps/current")
  else()
    set(ophryx_deps_prefix "$ENV{HOME}/.cache/ophryx/windows-deps/current")
  endif()
  set(OPHRYX_WINDOWS_DEPS ${ophryx_deps_prefix} CACHE PATH "Prefix of the Windows builds of GMP, MPFR and GoogleTest")
endif()
get_filename_component(OPHRYX_WINDOWS_DEPS ${OPHRYX_WINDOWS_DEPS} ABSOLUTE)
if(NOT EXISTS ${OPHRYX_WINDOWS_DEPS}/lib/libmpfr.a)
  message(FATAL_ERROR "No Windows MPFR in ${OPHRYX_WINDOWS_DEPS}: run scripts/install-cross-deps windows first")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OPHRYX_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${OPHRYX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${OPHRYX_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Wine with its prefix beside those libraries, and without its debug chatter.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${OPHRYX_WINDOWS_DEPS}/wine /usr/lib/wine/wine64)
