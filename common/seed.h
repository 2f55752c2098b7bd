// Bits that no input can foresee, for a hash keyed anew in every run, so
// that no file can aim collisions at it: the system's fine clock, the
// process and where its stack lies, one implementation per system
// (seed_posix.cpp, seed_windows.cpp).  Not for secrets: only for spreading
// keys.
#pragma once

#include <cstdint>

uint64_t unforeseeable_bits();
