# Debian's s390x (64-bit big-endian), built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(triple s390x-linux-gnu)
set(qemu qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
