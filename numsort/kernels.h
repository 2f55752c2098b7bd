// numsort's kernels: the loops its fast paths run, each instruction set's
// in the file named after it (x86_avx2.cpp, x86_avx512.cpp).  The reader's
// share a signature with its portable twin (read_eight_digits); the wide
// merges do std::merge's job, which the sort's scalar merges
// (merge_scalar.h) do where none runs; the eight-at-once writer does
// eight format_int calls' (format_int.h).  tiers.cpp chooses among them;
// nothing else names an instruction set's kernel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io.h"

// Reads values into out (room for n) from r's buffer while they lie well
// inside it, each exactly as read_int would, and stops before the first
// it leaves to read_int (one near the end of the buffer, or one it does
// not settle: see read_ints); returns how many it read.
using read_kernel = size_t (*)(reader* r, int32_t* out, size_t n);
size_t read_eight_digits(reader* r, int32_t* out, size_t n);  // one at a time, 8 digits a load
size_t read_avx2(reader* r, int32_t* out, size_t n);          // 64 bytes at a time
size_t read_avx512(reader* r, int32_t* out, size_t n);        // and 8 numbers at a time

// Merges the ascending runs a (na values) and b (nb values) into out
// (na + nb values, not overlapping either run), ascending, equal values
// from a first, as std::merge does.
using merge_kernel_fn = void (*)(const int32_t* a, size_t na, const int32_t* b, size_t nb,
                                 int32_t* out);
void merge_avx2(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out);
void merge_avx512(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out);

// Writes values[0..8) at out as format_int writes each of them, one after
// another, and returns the length of the text; stores up to
// kFormatEightRoom bytes at out.  AVX-512 stores two whole 64-byte
// vectors, the second where the first four numbers' text ends (48 bytes
// on at most); AVX2 a 16-byte slot at each number's text, after its sign
// (so 12 * 7 + 1 + 16 bytes on at most).
using format_kernel = size_t (*)(const int32_t* values, unsigned char* out);
constexpr size_t kFormatEightRoom = 128;
size_t format_eight_avx512(const int32_t* values, unsigned char* out);
size_t format_eight_avx2(const int32_t* values, unsigned char* out);

// What the wide merges share.

// The next value of a run, or one above every int32_t once it is used up.
inline int64_t next_value(const int32_t* run, size_t used, size_t n) {
  return used < n ? run[used] : INT64_MAX;
}

// How many of the k smallest values of the merged runs come from a: the
// least i with a[i] >= b[k - i - 1], so that a[0..i) and b[0..k-i) hold
// no value above any of the rest.
inline size_t split_point(const int32_t* a, size_t na, const int32_t* b, size_t nb, size_t k) {
  size_t lo = k > nb ? k - nb : 0;
  size_t hi = std::min(k, na);
  while (lo < hi) {
    size_t i = lo + (hi - lo) / 2;
    if (a[i] < b[k - i - 1]) {
      lo = i + 1;
    } else {
      hi = i;
    }
  }
  return lo;
}

// What the readers share.

// The largest magnitude a number with this sign may have in 32 bits.
// Both are arithmetic on the sign, not a choice between two values:
// inlined into a reader's loop, GCC made that choice a branch, and the
// signs of a list of numbers may fall as no processor can foresee.
inline uint64_t magnitude_limit(bool neg) { return 2147483647U + uint64_t{neg}; }

// The number with this sign and magnitude (at most magnitude_limit(neg)):
// the magnitude's bits, inverted and plus one when negative.
inline int32_t with_sign(uint64_t magnitude, bool neg) {
  uint32_t flip = 0U - static_cast<uint32_t>(neg);
  return static_cast<int32_t>((static_cast<uint32_t>(magnitude) ^ flip) +
                              static_cast<uint32_t>(neg));
}

// The bytes of a 64-byte block classified into three masks, a bit for
// each byte: digits (is_digit), minus signs, and white space (is_space).
struct byte_kinds {
  uint64_t digit;
  uint64_t minus;
  uint64_t space;
};

// The classifiers the readers are built on, each held to is_digit and
// is_space by the tests: the 64 bytes at p classified by the AVX2 and the
// AVX-512 reader (only where they run), and the number of digits the
// 8-digit reader sees at the start of 8 bytes (from load_lanes), 0 to 8.
byte_kinds kinds_avx2(const unsigned char* p);
byte_kinds kinds_avx512(const unsigned char* p);
unsigned digit_run(uint64_t lanes);

// Where the numbers of a 64-byte block begin (a bit at each one's first
// byte, in *starts) and end (the bits returned, at last bytes): runs of
// digits and minus signs.  Only the ends before the first byte the plain
// path must judge are returned: a plus sign, a minus sign not right before
// a digit or inside a number, any other byte, and the last byte, as a
// number that reaches it may go on past it.
inline uint64_t number_bounds(const byte_kinds& k, uint64_t* starts) {
  uint64_t token = k.digit | k.minus;
  *starts = token & ~(token << 1);
  uint64_t ends = token & ~(token >> 1);
  uint64_t judge = ~(token | k.space) | (k.minus & ~*starts) | (k.minus & ~(k.digit >> 1));
  judge |= uint64_t{1} << 63;
  return ends & ((judge & (0 - judge)) - 1);  // below the lowest bit to judge
}
