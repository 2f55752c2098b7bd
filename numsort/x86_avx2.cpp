// numsort's AVX2 kernels: the reader, 64 bytes at a time; the merge, 8
// values a step; the writer, 8 numbers at once.
#include "fast_paths.h"

#if defined(__x86_64__)
#include <algorithm>
#include <climits>

#include "cpu_features.h"
#include "kernels.h"
#include "x86_intrinsics.h"
#endif

#if defined(HAVE_AVX2_READER)

namespace {

// Lanes of b at most `top`, compared as unsigned bytes.
KERNEL_TARGET(AVX2_READER_NEEDS) __m256i at_most(__m256i b, char top) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(b, _mm256_set1_epi8(top)), b);
}

// A bit for each lane of m that is all ones.
KERNEL_TARGET(AVX2_READER_NEEDS) uint64_t bits_of(__m256i m) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(m))};
}

// The bytes of one 32-byte half classified (byte_kinds).
KERNEL_TARGET(AVX2_READER_NEEDS) byte_kinds kinds_of32(const unsigned char* p) {
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i digit = at_most(_mm256_sub_epi8(b, _mm256_set1_epi8('0')), 9);
  __m256i minus = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'));
  __m256i control = at_most(_mm256_sub_epi8(b, _mm256_set1_epi8('\t')), '\r' - '\t');
  __m256i space = _mm256_or_si256(control, _mm256_cmpeq_epi8(b, _mm256_set1_epi8(' ')));
  return {bits_of(digit), bits_of(minus), bits_of(space)};
}

// The same for the 64 bytes at p.
KERNEL_TARGET(AVX2_READER_NEEDS)
__attribute__((always_inline)) inline byte_kinds kinds_of(const unsigned char* p) {
  byte_kinds lo = kinds_of32(p);
  byte_kinds hi = kinds_of32(p + 32);
  return {lo.digit | hi.digit << 32, lo.minus | hi.minus << 32, lo.space | hi.space << 32};
}

}  // namespace

KERNEL_TARGET(AVX2_READER_NEEDS) byte_kinds kinds_avx2(const unsigned char* p) {
  return kinds_of(p);
}

namespace {

// Shuffles that move the first len bytes of a 16-byte load to its end,
// zeroing the rest, for len 0 to 16.
struct right_align_table {
  alignas(16) unsigned char shuffle[17][16];
  constexpr right_align_table() : shuffle{} {
    for (int len = 0; len <= 16; ++len) {
      for (int j = 0; j < 16; ++j) {
        int from = j - (16 - len);
        shuffle[len][j] = static_cast<unsigned char>(from >= 0 ? from : 0x80);
      }
    }
  }
};
constexpr right_align_table kRightAlign;

// The value of the len (1 to 10) digits at p; 16 bytes must be readable
// there.  The digits are right-aligned in a vector behind zeros, then
// combined in pairs, fours and eights by multiply-adds.
KERNEL_TARGET(AVX2_READER_NEEDS) uint64_t wide_digits_value(const unsigned char* p, unsigned len) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  v = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  v = _mm_shuffle_epi8(v,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kRightAlign.shuffle[len])));
  __m128i pairs =
      _mm_maddubs_epi16(v, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  __m128i packed = _mm_packus_epi32(fours, fours);
  __m128i eights = _mm_madd_epi16(packed, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
  auto low = static_cast<uint32_t>(_mm_extract_epi32(eights, 1));
  return uint64_t{high} * 100000000 + low;
}

// Reads the whole numbers of the 64 bytes at p, into out (room for n):
// sees which bytes are digits, signs and white space, and from that where
// every number begins and ends, then converts each one on its own, with
// no dependence from one to the next.  A number counts only when it ends
// inside the 64 bytes and before any byte the plain path must judge (a
// plus sign, a minus sign not right before a digit or inside a number,
// any other byte); it must also have at most 10 digits and fit in 32 bits.
// Returns how many numbers it read; *used is how far it got.  80 bytes
// must be readable at p.
KERNEL_TARGET(AVX2_READER_NEEDS)
size_t read_block(const unsigned char* p, int32_t* out, size_t n, size_t* used) {
  const byte_kinds k = kinds_of(p);
  uint64_t starts = 0;
  uint64_t ends = number_bounds(k, &starts);
  size_t count = 0;
  *used = 0;
  for (; ends != 0 && count < n; ++count) {
    auto start = static_cast<unsigned>(__builtin_ctzll(starts));
    auto end = static_cast<unsigned>(__builtin_ctzll(ends));
    unsigned neg = static_cast<unsigned>(k.minus >> start) & 1;
    unsigned len = end + 1 - start - neg;
    if (len > 10) {
      break;
    }
    uint64_t value = wide_digits_value(p + start + neg, len);
    if (value > magnitude_limit(neg != 0)) {
      break;
    }
    out[count] = with_sign(value, neg != 0);
    *used = end + 1;
    starts &= starts - 1;
    ends &= ends - 1;
  }
  return count;
}

}  // namespace

// Reads values into out (room for n) from r's buffer 64 bytes at a time
// while they lie well inside it; then as read_eight_digits.
KERNEL_TARGET(AVX2_READER_NEEDS) size_t read_avx2(reader* r, int32_t* out, size_t n) {
  constexpr size_t kWindow = 64 + 16;  // a block, and a 16-byte load from its last byte
  size_t k = 0;
  while (k < n && r->len - r->pos >= kWindow) {
    size_t used = 0;
    size_t got = read_block(r->buf + r->pos, out + k, n - k, &used);
    if (got == 0) {
      break;  // the first number is one for the plain path
    }
    k += got;
    r->pos += used;
  }
  return k + read_eight_digits(r, out + k, n - k);
}

#endif  // HAVE_AVX2_READER

#if defined(HAVE_AVX2_MERGE)

// The merge: merge_network.h with 8 lanes.

namespace {

#define MERGE_STEP KERNEL_TARGET(AVX2_MERGE_NEEDS) __attribute__((always_inline)) inline

struct lanes8 {
  using vec = __m256i;
  static constexpr size_t kWidth = 8;
  static constexpr size_t kSplitMin = 32;

  // Each lane of v meets its partner in s: the lanes of `upper` keep the
  // maximum, the others the minimum.
  template <int upper>
  static MERGE_STEP vec exchange(vec v, vec s) {
    return _mm256_blend_epi32(_mm256_min_epi32(v, s), _mm256_max_epi32(v, s), upper);
  }

  // At distance 4, 2 and 1.
  static MERGE_STEP vec sort_bitonic(vec v) {
    v = exchange<0xF0>(v, _mm256_permute2x128_si256(v, v, 0x01));
    v = exchange<0xCC>(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return exchange<0xAA>(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  }

  static MERGE_STEP vec reversed(vec v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }

  // The lanes below `count` (0 to 8), all ones.
  static MERGE_STEP vec first_lanes(size_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }

  static MERGE_STEP vec load_run(const int32_t* p, size_t left) {
    if (left >= 8) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    vec lanes = first_lanes(left);
    return _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), _mm256_maskload_epi32(p, lanes), lanes);
  }

  static MERGE_STEP void store_run(int32_t* p, vec v, size_t room) {
    if (room >= 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
      _mm256_maskstore_epi32(p, first_lanes(room), v);
    }
  }

  static MERGE_STEP vec min(vec x, vec y) { return _mm256_min_epi32(x, y); }
  static MERGE_STEP vec max(vec x, vec y) { return _mm256_max_epi32(x, y); }
};

}  // namespace

#include "merge_network.h"

KERNEL_TARGET(AVX2_MERGE_NEEDS)
void merge_avx2(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out) {
  merge_wide<lanes8>(a, na, b, nb, out);
}

#undef MERGE_STEP

#endif  // HAVE_AVX2_MERGE

#if defined(HAVE_AVX2_WRITER)

namespace {

// format_int's eight_digits on the 4 values in the 64-bit lanes of lo
// (each below 10^8) at once: their 8 decimal digits as byte values 0 to
// 9, the first in the lowest byte of its lane.  The halves and pairs sit
// in 32- and 16-bit lanes of their own here, so no product needs masking.
KERNEL_TARGET(AVX2_WRITER_NEEDS) __m256i eight_digits4(__m256i lo) {
  // lo / 10^4 is lo * 109951163 >> 40 for every lo below 10^8.
  __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(lo, _mm256_set1_epi64x(109951163)), 40);
  __m256i low = _mm256_sub_epi64(lo, _mm256_mul_epu32(high, _mm256_set1_epi64x(10000)));
  __m256i halves = _mm256_or_si256(high, _mm256_slli_epi64(low, 32));
  __m256i hundreds = _mm256_srli_epi32(_mm256_mullo_epi32(halves, _mm256_set1_epi32(10486)), 20);
  __m256i pairs = _mm256_or_si256(
      hundreds,
      _mm256_slli_epi32(
          _mm256_sub_epi32(halves, _mm256_mullo_epi32(hundreds, _mm256_set1_epi32(100))), 16));
  __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_set1_epi16(103)), 10);
  return _mm256_or_si256(
      tens, _mm256_slli_epi16(
                _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10))), 8));
}

// The shuffles that move a slot's text, from byte t on, to its front
// (bytes past the slot become zero).
struct slot_shifts {
  alignas(16) unsigned char from[12][16];
};
constexpr slot_shifts make_slot_shifts() {
  slot_shifts s{};
  for (int t = 0; t < 12; ++t) {
    for (int i = 0; i < 16; ++i) {
      s.from[t][i] = static_cast<unsigned char>(t + i < 16 ? t + i : 0x80);
    }
  }
  return s;
}
constexpr slot_shifts kSlotShifts = make_slot_shifts();

// Writes one number's text from its slot (see format_four): the minus
// sign when negative, then the slot from its first digit through the
// space; returns the new end.  Stores 17 bytes at most.
KERNEL_TARGET(AVX2_WRITER_NEEDS)
__attribute__((always_inline)) inline unsigned char* put_slot(__m128i slot, unsigned first,
                                                              bool negative, unsigned char* p) {
  *p = '-';
  p += negative ? 1 : 0;
  __m128i shift = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotShifts.from[first]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(slot, shift));
  return p + (12 - first);
}

// Four values as format_int writes them, at p; `negative` holds a bit for
// each that is below 0.  Each gets a 16-byte slot: the digits above the
// eighth (up to 21, so two) at bytes 1 and 2, the last eight digits at
// bytes 3 to 10 and the space at byte 11; its text starts at its first
// digit, past the leading zeros of the last eight when there are no
// digits above them (0 keeps its last digit).
KERNEL_TARGET(AVX2_WRITER_NEEDS)
__attribute__((always_inline)) inline unsigned char* format_four(const int32_t* values,
                                                                 unsigned negative,
                                                                 unsigned char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  __m256i u = _mm256_cvtepu32_epi64(_mm_abs_epi32(v));  // up to 2^31, for INT32_MIN
  // u / 10^8 is u * 1441151881 >> 57 for every u up to 2^31.
  __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(u, _mm256_set1_epi64x(1441151881)), 57);
  __m256i lo = _mm256_sub_epi64(u, _mm256_mul_epu32(high, _mm256_set1_epi64x(100000000)));
  __m256i digits = eight_digits4(lo);
  auto zero_digits = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(digits, _mm256_setzero_si256())));
  auto tens = static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(high, _mm256_set1_epi64x(9)))));
  auto some = static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(high, _mm256_setzero_si256()))));
  // The slots' two halves: the two high digits and the first five of the
  // last eight; then the other three and the space.
  __m256i high_tens = _mm256_srli_epi64(_mm256_mul_epu32(high, _mm256_set1_epi64x(205)), 11);
  __m256i high_ones = _mm256_sub_epi64(high, _mm256_mul_epu32(high_tens, _mm256_set1_epi64x(10)));
  __m256i chars = _mm256_add_epi8(digits, _mm256_set1_epi8('0'));
  __m256i head = _mm256_or_si256(
      _mm256_set1_epi64x(('0' << 16) | ('0' << 8)),
      _mm256_or_si256(_mm256_slli_epi64(high_tens, 8), _mm256_slli_epi64(high_ones, 16)));
  __m256i front = _mm256_or_si256(head, _mm256_slli_epi64(chars, 24));
  __m256i back = _mm256_or_si256(_mm256_srli_epi64(chars, 40), _mm256_set1_epi64x(' ' << 24));
  __m256i even = _mm256_unpacklo_epi64(front, back);  // the slots of values 0 and 2
  __m256i odd = _mm256_unpackhi_epi64(front, back);   // of 1 and 3
  __m128i slots[4] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd),
                      _mm256_extracti128_si256(even, 1), _mm256_extracti128_si256(odd, 1)};
  for (unsigned k = 0; k < 4; ++k) {
    // The leading zero digits: at most 7, so that 0 keeps its last.
    auto zeros = static_cast<unsigned>(__builtin_ctz(~(zero_digits >> (8 * k)) | 0x80));
    unsigned first = (tens >> k & 1) != 0 ? 1 : (some >> k & 1) != 0 ? 2 : 3 + zeros;
    p = put_slot(slots[k], first, (negative >> k & 1) != 0, p);
  }
  return p;
}

}  // namespace

KERNEL_TARGET(AVX2_WRITER_NEEDS)
size_t format_eight_avx2(const int32_t* values, unsigned char* out) {
  auto negative = static_cast<unsigned>(_mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)))));
  unsigned char* p = format_four(values, negative, out);
  p = format_four(values + 4, negative >> 4, p);
  return static_cast<size_t>(p - out);
}

#endif  // HAVE_AVX2_WRITER
