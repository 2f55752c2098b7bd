// numsort's AVX2 kernels: the reader, 64 bytes at a time; the merge, 8
// values a step.
#include "fast_paths.h"

#if defined(HAVE_X86_64_KERNELS)

#include <algorithm>
#include <climits>

#include "cpu_features.h"
#include "kernels.h"
#include "x86_intrinsics.h"

namespace {

// Lanes of b at most `top`, compared as unsigned bytes.
TARGET_AVX2_READER __m256i at_most(__m256i b, char top) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(b, _mm256_set1_epi8(top)), b);
}

// A bit for each lane of m that is all ones.
TARGET_AVX2_READER uint64_t bits_of(__m256i m) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(m))};
}

// The bytes of one 32-byte half classified (byte_kinds).
TARGET_AVX2_READER byte_kinds kinds_of32(const unsigned char* p) {
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i digit = at_most(_mm256_sub_epi8(b, _mm256_set1_epi8('0')), 9);
  __m256i minus = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'));
  __m256i control = at_most(_mm256_sub_epi8(b, _mm256_set1_epi8('\t')), '\r' - '\t');
  __m256i space = _mm256_or_si256(control, _mm256_cmpeq_epi8(b, _mm256_set1_epi8(' ')));
  return {bits_of(digit), bits_of(minus), bits_of(space)};
}

// The same for the 64 bytes at p.
TARGET_AVX2_READER __attribute__((always_inline)) inline byte_kinds kinds_of(
    const unsigned char* p) {
  byte_kinds lo = kinds_of32(p);
  byte_kinds hi = kinds_of32(p + 32);
  return {lo.digit | hi.digit << 32, lo.minus | hi.minus << 32, lo.space | hi.space << 32};
}

}  // namespace

TARGET_AVX2_READER byte_kinds kinds_avx2(const unsigned char* p) { return kinds_of(p); }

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
TARGET_AVX2_READER uint64_t wide_digits_value(const unsigned char* p, unsigned len) {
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
TARGET_AVX2_READER size_t read_block(const unsigned char* p, int32_t* out, size_t n, size_t* used) {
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
TARGET_AVX2_READER size_t read_avx2(reader* r, int32_t* out, size_t n) {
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

// The merge: merge_network.h with 8 lanes.

namespace {

#define MERGE_STEP TARGET_AVX2_MERGE __attribute__((always_inline)) inline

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

TARGET_AVX2_MERGE void merge_avx2(const int32_t* a, size_t na, const int32_t* b, size_t nb,
                                  int32_t* out) {
  merge_wide<lanes8>(a, na, b, nb, out);
}

#undef MERGE_STEP

#endif  // HAVE_X86_64_KERNELS
