/*
 * XORs the performance counter, the shifted process id and a stack address together.
 */
#include <windows.h>

#include "seed.h"

uint64_t unforeseeable_bits() {
  LARGE_INTEGER now{};
  (void)QueryPerformanceCounter(&now);
  int here = 0;
  return static_cast<uint64_t>(now.QuadPart) ^ static_cast<uint64_t>(GetCurrentProcessId()) << 40 ^
         reinterpret_cast<uintptr_t>(&here);
}
