// Masks of the bytes of a block that are white space or equal a given
// byte, a bit for each, the first byte in the lowest bit: what defscan's
// scans and the reader's skip over white space are built on.  The one
// place that picks how they are computed: with SSE2 compares on x86-64
// (masks_x86_sse2.h), eight bytes at a time in a 64-bit word elsewhere
// (masks_portable.h).  Both define the same functions, and the tests hold
// each to is_space and == on every byte value at every position; and two
// constants, whether scanning blocks with them pays (kBlocksPay: not with
// 32-bit words) and whether searching for a byte pattern with them does
// (kMaskSearchPays: not eight bytes at a time, but for the rest of a long
// word after the pattern's first byte on a 64-bit processor).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fast_paths.h"

// The white space of the C locale's isspace(): blank, \t, \n, \v, \f, \r.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What numsort takes for a digit (c may be a byte, or -1 at the end of
// the input).  Its 8-byte path (non_digits, read_numbers.cpp) and its
// 64-byte ones (kinds_avx2 and kinds_avx512, x86_avx2.cpp and
// x86_avx512.cpp) test the same bytes their own way, and the tests and the
// reader fuzzer hold each of them to this.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

#include "masks_portable.h"

#if defined(HAVE_SSE2_MASKS)
#include "masks_x86_sse2.h"
namespace masks = masks_sse2;
#else
namespace masks = masks_portable;
#endif

// Each way of computing the masks as a table of its functions, for the
// tests to run every one the build carries (named in numsort's list of
// kernels, tiers.h) beside the others.
struct mask_functions {
  unsigned (*spaces16)(const unsigned char* p);
  uint64_t (*spaces64)(const unsigned char* p);
  uint64_t (*equal64)(const unsigned char* p, unsigned char c);
  uint64_t (*hits_in)(const unsigned char* p, size_t n, unsigned char c);
  size_t (*hit_position)(uint64_t hits);
};
