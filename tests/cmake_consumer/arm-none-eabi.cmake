# A 32-bit microcontroller (Cortex-M4) with Debian's arm-none-eabi GCC and
# newlib, as a firmware project's toolchain file sets it up: the target's
# packages and libraries only from its own root, the programs of the host.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
# newlib with the stubs of libnosys for the system calls that no board provides here
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,--start-group -lc -lnosys -Wl,--end-group")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Where the target's own programs would run under an emulator: never the
# host's programs that make the tables, which this one would fail.
set(CMAKE_CROSSCOMPILING_EMULATOR false)
set(CMAKE_FIND_ROOT_PATH /usr/lib/arm-none-eabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
