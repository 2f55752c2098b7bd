/*
 * XORs monotonic nanoseconds, process id and a stack address.
 */
#include <time.h>
#include <unistd.h>

#include "seed.h"

uint64_t unforeseeable_bits() {
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  int here = 0;
  // The shift binds before ^, putting the id above bit 39.
  return (static_cast<uint64_t>(now.tv_sec) * 1000000000U + static_cast<uint64_t>(now.tv_nsec)) ^
         static_cast<uint64_t>(getpid()) << 40 ^ reinterpret_cast<uintptr_t>(&here);
}
