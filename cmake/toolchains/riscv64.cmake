# riscv64 (RV64GC), with Debian's cross compiler g++-riscv64-linux-gnu, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(triple riscv64-linux-gnu)
set(qemu qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
