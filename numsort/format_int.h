// Formatting one number as printf's "%d " does, 8 digits at a time: in a
// header, inline, so that the write loop inlines it and the tests can hold
// it to snprintf directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_lanes.h"
#include "write_numbers.h"

// The 8 decimal digits of u < 10^8 as byte values 0 to 9, the first in
// the lowest lane: split into halves of 4 digits (two 32-bit lanes), then
// pairs (four 16-bit lanes), then digits, each lane divided at once.
//
// x * 10486 >> 20 is x / 100 for every x below 43,699, and a half is below
// 10,000; its product stays inside its 32-bit lane, and the bits that the
// upper lane's product shifts into the lower lane are masked off, as only
// 7 bits of a quotient below 100 are kept.  Likewise x * 103 >> 10 is
// x / 10 below 179, and a pair is below 100 (a product below 2^14 in a
// 16-bit lane; 4 bits kept).
inline uint64_t eight_digits(uint32_t u) {
  uint64_t halves = u / 10000 | uint64_t{u % 10000} << 32;
  uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  return tens | (pairs - tens * 10) << 8;
}

// Writes v in decimal followed by one space at out and returns its length.
// May store up to kFormattedMax bytes, past the space when the number is
// short.
inline size_t format_int(int32_t v, unsigned char* out) {
  unsigned char* p = out;
  *p = '-';
  p += v < 0 ? 1 : 0;
  uint32_t u = v < 0 ? 0U - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  // Adding '0' to every lane cannot carry: each holds a digit, 0 to 9.
  if (u >= 100000000) {
    uint32_t high = u / 100000000;  // 1 to 21
    u -= high * 100000000;
    if (high >= 10) {
      *p++ = static_cast<unsigned char>('0' + high / 10);
    }
    *p++ = static_cast<unsigned char>('0' + high % 10);
    store_lanes(p, eight_digits(u) + kOnes * '0');
    p += 8;
  } else {
    uint64_t d = eight_digits(u);
    // Leading zeros are zero bytes at the bottom; 0 keeps its last digit.
    unsigned zeros = d == 0 ? 7 : static_cast<unsigned>(__builtin_ctzll(d)) / 8;
    store_lanes(p, (d + kOnes * '0') >> (8 * zeros));
    p += 8 - zeros;
  }
  *p++ = ' ';
  return static_cast<size_t>(p - out);
}
