# Debian's armel (32-bit Arm, soft float, at Debian's ARMv5TE baseline),
# built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armel)
set(triple arm-linux-gnueabi)
set(qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
