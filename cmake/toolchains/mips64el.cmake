# Debian's mips64el (64-bit MIPS, little-endian, the N64 ABI), built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(triple mips64el-linux-gnuabi64)
set(qemu qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
