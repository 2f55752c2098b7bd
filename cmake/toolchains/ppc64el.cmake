# Debian's ppc64el (64-bit POWER8, little-endian), built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(triple powerpc64le-linux-gnu)
set(qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
