# Debian's i386 (32-bit x86), built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i386)
set(triple i686-linux-gnu)
set(qemu qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
