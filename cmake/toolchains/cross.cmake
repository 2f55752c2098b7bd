# Shared by the toolchain files beside it, which set `triple` (Debian's
# name for the target) and `qemu` (the qemu-user program that runs its
# binaries): Debian's cross compiler and its sysroot, GoogleTest built
# from /usr/src/googletest with the same compiler, and the tests run
# under qemu-user.
#
# CROSS_CLANG=ON builds with clang for the same target instead of g++.
set(CMAKE_SYSTEM_NAME Linux)
# Debian's name for the target, which names the toolchain file: the
# package's architecture.
get_filename_component(DEBIAN_ARCH "${CMAKE_TOOLCHAIN_FILE}" NAME_WE)
if(CROSS_CLANG)
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${triple})
  set(CMAKE_CXX_COMPILER_TARGET ${triple})
else()
  set(CMAKE_C_COMPILER ${triple}-gcc)
  set(CMAKE_CXX_COMPILER ${triple}-g++)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A statically linked qemu: a dynamic one would itself take the
# LD_PRELOAD that the fault tests mean for the program it runs.  Its
# sysroot and library path come from the environment (QEMU_LD_PREFIX,
# QEMU_SET_ENV), which every nested run inherits; make cross-test sets them.
# Only the tests need it: a build of the programs alone (a package) does
# without.
find_program(cross_emulator ${qemu})
if(cross_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator})
endif()
