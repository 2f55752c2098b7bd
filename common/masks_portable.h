// byte_masks.h's functions in plain C++: eight bytes at a time in a
// 64-bit word (SWAR), exact for every byte value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_lanes.h"

namespace masks_portable {

// Whether scanning 64-byte blocks through these masks pays: with 64-bit
// words; a 32-bit processor does a byte at a time faster.  And whether a
// search for a byte pattern with masks of every byte pays over a compare
// at each of its first byte (memchr, in a long word): not eight bytes at
// a time, for the search of a whole word; past the pattern's first byte
// in a long word, on a 64-bit processor, they do (list_defines.cpp's
// has_directive).
constexpr bool kBlocksPay = sizeof(uintptr_t) >= 8;
constexpr bool kMaskSearchPays = false;

constexpr uint64_t kLow7 = kOnes * 0x7F;
constexpr uint64_t kHigh = kOnes * 0x80;

// The high bit of each lane of v, gathered into the low 8 bits: the bit of
// lane k moves from 8k + 7 to k.  Each lane's bit lands on a place of its
// own, so the product carries nothing between them.
inline unsigned gather_high(uint64_t high) {
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080) >> 56);
}

// The high bit set in each lane of v that is zero, and only there.
inline uint64_t zero_lanes(uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); }

// A bit for each of the 8 bytes of v (from load_lanes) that equals c.
inline unsigned equal8(uint64_t v, unsigned char c) {
  return gather_high(zero_lanes(v ^ (kOnes * c)));
}

// A bit for each of the 8 bytes of v that is white space: a blank, or a
// byte from \t to \r.  Below 128, y + 128 - 9 reaches the high bit from 9
// on and y + 128 - 14 from 14 on, neither carrying out of its lane.
inline unsigned spaces8(uint64_t v) {
  uint64_t y = v & kLow7;
  uint64_t control = (y + kOnes * (0x80 - '\t')) & ~(y + kOnes * (0x80 - '\r' - 1)) & ~v & kHigh;
  return gather_high(zero_lanes(v ^ (kOnes * ' ')) | control);
}

// The masks of `words` 8-byte words at p, each from one(word).
template <size_t words, typename One>
uint64_t over_words(const unsigned char* p, One one) {
  uint64_t bits = 0;
  for (size_t k = 0; k < words; ++k) {
    bits |= uint64_t{one(load_lanes(p + 8 * k))} << (8 * k);
  }
  return bits;
}

inline unsigned spaces16(const unsigned char* p) {
  return static_cast<unsigned>(over_words<2>(p, spaces8));
}
inline uint64_t spaces64(const unsigned char* p) { return over_words<8>(p, spaces8); }
inline uint64_t equal64(const unsigned char* p, unsigned char c) {
  return over_words<8>(p, [c](uint64_t v) { return equal8(v, c); });
}

// A search of a list of n < 32 bytes at p (32 readable) that holds c at
// most once: hits_in is not 0 when it does, and hit_position(hits) is then
// where.  The four words' zero lanes are not gathered into a mask of the
// bytes (a multiply each): the high bit of lane j of word k moves to bit
// 8j + k, where at most one is set, and the bits of the bytes from n on are
// masked off by the table below.
constexpr uint64_t hits_below(size_t n) {
  uint64_t bits = 0;
  for (size_t i = 0; i < n; ++i) {
    bits |= uint64_t{1} << (i % 8 * 8 + i / 8);
  }
  return bits;
}
struct list_lanes {
  uint64_t below[32];
};
constexpr list_lanes make_list_lanes() {
  list_lanes t{};
  for (size_t n = 0; n < 32; ++n) {
    t.below[n] = hits_below(n);
  }
  return t;
}
inline constexpr list_lanes kListLanes = make_list_lanes();

inline uint64_t hits_in(const unsigned char* p, size_t n, unsigned char c) {
  uint64_t hits = 0;
  for (size_t k = 0; k < 4; ++k) {
    hits |= zero_lanes(load_lanes(p + 8 * k) ^ (kOnes * c)) >> (7 - k);
  }
  return hits & kListLanes.below[n];
}
inline size_t hit_position(uint64_t hits) {
  auto bit = static_cast<size_t>(__builtin_ctzll(hits));
  return bit % 8 * 8 + bit / 8;
}

// p, which the compiler may treat as it likes.
inline const unsigned char* kept_whole(const unsigned char* p) { return p; }

}  // namespace masks_portable
