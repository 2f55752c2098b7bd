# 64-bit Windows, built with Debian's MinGW-w64 (the POSIX-threads
# flavour, whose C++ library has std::thread) and run under Wine.
# The programs are linked statically: a bare .exe, with no MinGW DLL to
# carry along.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No time stamp in the programs, so that two builds of one commit are the
# same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# Debian's wine64 package keeps the 64-bit loader out of PATH.  The tests
# run under it through a launcher that starts a program again when Wine
# never started it (tests/wine_run.py).
find_program(wine64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
get_filename_component(wine_run ${CMAKE_CURRENT_LIST_DIR}/../../tests/wine_run.py ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})
