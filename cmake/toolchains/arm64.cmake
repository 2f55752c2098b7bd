# Debian's arm64 (64-bit Arm), built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(triple aarch64-linux-gnu)
set(qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
