// Eight bytes handled at once as the lanes of one 64-bit number, the first
// byte in the lowest lane: the number reader and the number writer work on
// digits this way.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform.h"

// A one in every lane: kOnes * b puts the byte b in each of them.
constexpr uint64_t kOnes = 0x0101010101010101;

// The 8 bytes at p, the first in the lowest lane, whatever the byte order.
inline uint64_t load_lanes(const unsigned char* p) {
  uint64_t v = 0;
  memcpy(&v, p, sizeof v);
  return little_endian64(v);
}

// Stores the lanes of v at p, the lowest first.
inline void store_lanes(unsigned char* p, uint64_t v) {
  v = little_endian64(v);
  memcpy(p, &v, sizeof v);
}
