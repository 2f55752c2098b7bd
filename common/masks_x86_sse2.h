// byte_masks.h's functions with x86-64's baseline: SSE2 compares 16 bytes
// at a time, and tzcnt.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace masks_sse2 {

// Scanning 64-byte blocks, and searching for a byte pattern, 16 bytes at
// a time both pay (see masks_portable.h).
constexpr bool kBlocksPay = true;
constexpr bool kMaskSearchPays = true;

// A bit for each of the 16 bytes at p that equals c.
inline unsigned equal16(const unsigned char* p, unsigned char c) {
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(c)))));
}

// A bit for each of the 16 bytes at p that is white space.
inline unsigned spaces16(const unsigned char* p) {
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i blank = _mm_cmpeq_epi8(b, _mm_set1_epi8(' '));
  // \t to \r: b - 9 below 5, compared as signed bytes after moving the
  // unsigned range down by 128.
  __m128i shifted = _mm_xor_si128(_mm_sub_epi8(b, _mm_set1_epi8(9)), _mm_set1_epi8(-128));
  __m128i control = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 5));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
}

// The masks of `chunks` 16-byte chunks at p, each from one(chunk).
template <size_t chunks, typename One>
uint64_t over_chunks(const unsigned char* p, One one) {
  uint64_t bits = 0;
  for (size_t k = 0; k < chunks; ++k) {
    bits |= uint64_t{one(p + 16 * k)} << (16 * k);
  }
  return bits;
}

inline uint64_t spaces64(const unsigned char* p) { return over_chunks<4>(p, spaces16); }
inline uint64_t equal64(const unsigned char* p, unsigned char c) {
  return over_chunks<4>(p, [c](const unsigned char* q) { return equal16(q, c); });
}

// The search of a list of n < 32 bytes at p (32 readable) that holds c at
// most once (see masks_portable.h): the mask of the bytes equal to c, cut
// to the first n.
inline uint64_t hits_in(const unsigned char* p, size_t n, unsigned char c) {
  return over_chunks<2>(p, [c](const unsigned char* q) { return equal16(q, c); }) &
         ((uint64_t{1} << n) - 1);
}
// Its lowest bit, taken with the instruction itself: the 32-bit result is
// already a 64-bit index, where GCC sign-extends the builtin's int first, a
// cycle more on every step through a list.  k starts as 0 so that the
// register is cleared first: where tzcnt runs as bsf (before BMI1), or has
// a false dependency on its output (older Intel cores), it then waits for
// nothing.  The hits of 32 bytes lie in the low 32 bits.
inline size_t hit_position(uint64_t hits) {
  size_t k = 0;
  __asm__("tzcnt %k1, %k0" : "+r"(k) : "r"(hits) : "cc");
  return k;
}

// p, kept whole: the compiler may not fold it into the index of the load
// that uses it.
inline const unsigned char* kept_whole(const unsigned char* p) {
  __asm__("" : "+r"(p));
  return p;
}

}  // namespace masks_sse2
