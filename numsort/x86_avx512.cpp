// numsort's AVX-512 kernels: the reader, 8 numbers at a time; the
// merge, 16 values a step; the writer, 8 numbers at a time.
#include "fast_paths.h"

#if defined(__x86_64__)
#include <algorithm>
#include <climits>

#include "cpu_features.h"
#include "kernels.h"
#include "x86_intrinsics.h"

WIDE_INTRINSICS_BEGIN
#endif

#if defined(HAVE_AVX512_READER)

// The reader.

namespace {

// The same scan 64 bytes and up to 8 numbers at a time with AVX-512, with
// no branch on any one number: where the numbers of a block begin and end
// (number_bounds), their digits gathered right-aligned into a 16-byte slot
// each, and all eight converted together.

// Each of the first bytes of `bytes` (one a number, up to 8) spread over
// the 16 bytes of its number's slot: numbers 0 to 3 from `first` = 0, 4 to
// 7 from 4.
KERNEL_TARGET(AVX512_READER_NEEDS) __m512i spread(__m512i bytes, int first) {
  const __m512i slot = _mm512_setr_epi32(0, 0, 0, 0, 0x01010101, 0x01010101, 0x01010101, 0x01010101,
                                         0x02020202, 0x02020202, 0x02020202, 0x02020202, 0x03030303,
                                         0x03030303, 0x03030303, 0x03030303);
  return _mm512_permutexvar_epi8(_mm512_add_epi8(slot, _mm512_set1_epi8(static_cast<char>(first))),
                                 bytes);
}

// The values of the digits of four slots (each right-aligned, up to 16,
// zero bytes in front), in the low 64-bit lane of each 128-bit lane.
KERNEL_TARGET(AVX512_READER_NEEDS) __m512i slot_values(__m512i digits) {
  __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
  __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
  __m512i packed = _mm512_packus_epi32(fours, fours);
  __m512i eights = _mm512_madd_epi16(packed, _mm512_set1_epi32(0x00012710));
  return _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                          _mm512_srli_epi64(eights, 32));
}

// Where the numbers of a block end, and how many digits each has: byte j
// for number j.
struct number_spans {
  __m512i last;
  __m512i lens;
};

// The digits of four numbers (from `first` on), right-aligned in their
// slots: the block's bytes up to each one's last, as many as its length,
// less '0'; zero bytes in front.
KERNEL_TARGET(AVX512_READER_NEEDS)
__m512i slot_digits(__m512i block, const number_spans& spans, int first) {
  const __m512i ends = spans.last;
  const __m512i lens = spans.lens;
  __m512i at =
      _mm512_setr_epi32(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x03020100, 0x07060504,
                        0x0B0A0908, 0x0F0E0D0C, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C,
                        0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
  // Byte i of a slot comes from end - 15 + i (taken modulo 64, as only
  // the kept bytes matter), and is kept when i + len >= 16.
  __m512i from = _mm512_add_epi8(spread(ends, first), _mm512_sub_epi8(at, _mm512_set1_epi8(15)));
  __mmask64 kept =
      _mm512_cmpge_epu8_mask(_mm512_add_epi8(at, spread(lens, first)), _mm512_set1_epi8(16));
  return _mm512_maskz_sub_epi8(kept, _mm512_permutexvar_epi8(from, block), _mm512_set1_epi8('0'));
}

// The bytes of the block classified (byte_kinds).
KERNEL_TARGET(AVX512_READER_NEEDS) byte_kinds kinds_of_block(__m512i block) {
  const __mmask64 control = _mm512_cmple_epu8_mask(_mm512_sub_epi8(block, _mm512_set1_epi8('\t')),
                                                   _mm512_set1_epi8('\r' - '\t'));
  return {
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(block, _mm512_set1_epi8('0')), _mm512_set1_epi8(9)),
      _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('-')),
      control | _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(' '))};
}

// As read_block, for up to 8 numbers; 64 bytes must be readable at p.
// *stopped says that it stopped before a number of the block that is not
// taken: one for the plain path.
KERNEL_TARGET(AVX512_READER_NEEDS)
size_t read_block8(const unsigned char* p, int32_t* out, size_t n, size_t* used, bool* stopped) {
  const __m512i block = _mm512_loadu_si512(p);
  const byte_kinds k = kinds_of_block(block);
  uint64_t starts = 0;
  uint64_t ends = number_bounds(k, &starts);
  size_t count = std::min<size_t>({static_cast<size_t>(__builtin_popcountll(ends)), 8, n});
  if (count == 0) {
    return 0;
  }
  const __m512i index =
      _mm512_setr_epi32(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x13121110, 0x17161514,
                        0x1B1A1918, 0x1F1E1D1C, 0x23222120, 0x27262524, 0x2B2A2928, 0x2F2E2D2C,
                        0x33323130, 0x37363534, 0x3B3A3938, 0x3F3E3D3C);
  // Byte j: where number j begins and ends, whether it has a minus sign,
  // and how many digits it has.
  __m512i first = _mm512_maskz_compress_epi8(starts, index);
  __m512i last = _mm512_maskz_compress_epi8(ends, index);
  __m512i minus = _mm512_permutexvar_epi8(first, _mm512_maskz_set1_epi8(k.minus, 1));
  __m512i lens =
      _mm512_sub_epi8(_mm512_sub_epi8(_mm512_add_epi8(last, _mm512_set1_epi8(1)), first), minus);
  const number_spans spans = {last, lens};
  __m512i low = slot_values(slot_digits(block, spans, 0));
  __m512i high = slot_values(slot_digits(block, spans, 4));
  __m512i values =
      _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), high);
  auto neg = static_cast<__mmask8>(_mm512_test_epi8_mask(minus, minus));
  // A number is taken when it has at most 10 digits and fits in 32 bits;
  // the block's numbers are taken up to the first that is not.
  const auto largest = static_cast<long long>(magnitude_limit(false));
  __m512i limit = _mm512_mask_add_epi64(_mm512_set1_epi64(largest), neg, _mm512_set1_epi64(largest),
                                        _mm512_set1_epi64(1));
  auto bad = static_cast<uint32_t>(
      _mm512_cmpgt_epu64_mask(values, limit) |
      static_cast<__mmask8>(_mm512_cmpgt_epu8_mask(lens, _mm512_set1_epi8(10))));
  bad |= 1U << count;
  auto taken = static_cast<size_t>(__builtin_ctz(bad));
  if (taken == 0) {
    return 0;
  }
  __m512i signed_values = _mm512_mask_sub_epi64(values, neg, _mm512_setzero_si512(), values);
  _mm256_mask_storeu_epi32(out, static_cast<__mmask8>((1U << taken) - 1),
                           _mm512_cvtepi64_epi32(signed_values));
  // Past the last byte of the last number taken: worked out from the
  // bounds alone while every number is taken, so that the next block need
  // not wait for this one's values.
  *stopped = taken != count;
  if (__builtin_expect(taken != count, 0)) {
    count = taken;
    __asm__("" : "+r"(count));  // a branch, not a select: see above
  }
  *used = static_cast<size_t>(__builtin_ctzll(_pdep_u64(uint64_t{1} << (count - 1), ends))) + 1;
  return count;
}

}  // namespace

KERNEL_TARGET(AVX512_READER_NEEDS) byte_kinds kinds_avx512(const unsigned char* p) {
  return kinds_of_block(_mm512_loadu_si512(p));
}

// Reads values into out (room for n) from r's buffer a block at a time
// while a block lies inside it; then as read_eight_digits.
KERNEL_TARGET(AVX512_READER_NEEDS) size_t read_avx512(reader* r, int32_t* out, size_t n) {
  size_t k = 0;
  while (k < n && r->len - r->pos >= 64) {
    size_t used = 0;
    bool stopped = false;
    size_t got = read_block8(r->buf + r->pos, out + k, n - k, &used, &stopped);
    if (got == 0) {
      break;  // the first number is one for the plain path
    }
    k += got;
    r->pos += used;
    if (stopped) {
      break;  // the next one is, and the block has been converted already
    }
  }
  return k + read_eight_digits(r, out + k, n - k);
}

#endif  // HAVE_AVX512_READER

#if defined(HAVE_AVX512_MERGE)

// The merge: merge_network.h with 16 lanes.

namespace {

#define MERGE_STEP KERNEL_TARGET(AVX512_MERGE_NEEDS) __attribute__((always_inline)) inline

struct lanes16 {
  using vec = __m512i;
  static constexpr size_t kWidth = 16;
  static constexpr size_t kSplitMin = 64;

  // At distance 8, 4, 2 and 1 each lane meets its partner, the lower lane
  // keeping the minimum and the upper the maximum.
  static MERGE_STEP vec sort_bitonic(vec v) {
    vec s = _mm512_shuffle_i32x4(v, v, 0x4E);
    v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xFF00, v, s);
    s = _mm512_shuffle_i32x4(v, v, 0xB1);
    v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xF0F0, v, s);
    s = _mm512_shuffle_epi32(v, _MM_PERM_BADC);
    v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xCCCC, v, s);
    s = _mm512_shuffle_epi32(v, _MM_PERM_CDAB);
    v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xAAAA, v, s);
    return v;
  }

  static MERGE_STEP vec reversed(vec v) {
    const vec order = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_permutexvar_epi32(order, v);
  }

  static MERGE_STEP vec load_run(const int32_t* p, size_t left) {
    auto lanes = static_cast<__mmask16>(left >= 16 ? 0xFFFFU : (1U << left) - 1U);
    return _mm512_mask_loadu_epi32(_mm512_set1_epi32(INT32_MAX), lanes, p);
  }

  static MERGE_STEP void store_run(int32_t* p, vec v, size_t room) {
    if (room >= 16) {
      _mm512_storeu_si512(p, v);
    } else {
      _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1U << room) - 1U), v);
    }
  }

  static MERGE_STEP vec min(vec x, vec y) { return _mm512_min_epi32(x, y); }
  static MERGE_STEP vec max(vec x, vec y) { return _mm512_max_epi32(x, y); }
};

}  // namespace

#include "merge_network.h"

KERNEL_TARGET(AVX512_MERGE_NEEDS)
void merge_avx512(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out) {
  merge_wide<lanes16>(a, na, b, nb, out);
}

#undef MERGE_STEP

#endif  // HAVE_AVX512_MERGE

#if defined(HAVE_AVX512_WRITER)

// The writer.

namespace {

// Each step of format_int's eight_digits, on the 8 values in the 64-bit
// lanes of lo (each below 10^8) at once: their 8 decimal digits as byte
// values 0 to 9, the first in the lowest byte of its lane.  The halves and
// pairs sit in 32- and 16-bit lanes of their own here, so no product
// needs masking.
KERNEL_TARGET(AVX512_WRITER_NEEDS) __m512i eight_digits_wide(__m512i lo) {
  // lo / 10^4 is lo * 109951163 >> 40 for every lo below 10^8.
  __m512i high = _mm512_srli_epi64(_mm512_mul_epu32(lo, _mm512_set1_epi64(109951163)), 40);
  __m512i low = _mm512_sub_epi64(lo, _mm512_mul_epu32(high, _mm512_set1_epi64(10000)));
  __m512i halves = _mm512_or_si512(high, _mm512_slli_epi64(low, 32));
  __m512i hundreds = _mm512_srli_epi32(_mm512_mullo_epi32(halves, _mm512_set1_epi32(10486)), 20);
  __m512i pairs = _mm512_or_si512(
      hundreds,
      _mm512_slli_epi32(
          _mm512_sub_epi32(halves, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100))), 16));
  __m512i tens = _mm512_srli_epi16(_mm512_mullo_epi16(pairs, _mm512_set1_epi16(103)), 10);
  return _mm512_or_si512(
      tens, _mm512_slli_epi16(
                _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10))), 8));
}

// The bytes of four 16-byte slots that `masks` keeps (16 bits a slot),
// written one after another at out; returns their length.  Stores 64
// bytes.
KERNEL_TARGET(AVX512_WRITER_NEEDS)
size_t put_slots(__m512i slots, uint64_t masks, unsigned char* out) {
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(masks, slots));
  return static_cast<size_t>(__builtin_popcountll(masks));
}

}  // namespace

// Each number gets a 16-byte slot: a minus sign at byte 0, the digits
// above the eighth (up to 21, so two) at bytes 1 and 2, the last eight
// digits at bytes 3 to 10 and the space at byte 11.  A mask of the bytes
// to keep (the sign when the number is negative, then everything from its
// first digit through the space) picks the text out of each slot, and one
// compress puts four slots' texts side by side.
KERNEL_TARGET(AVX512_WRITER_NEEDS)
size_t format_eight_avx512(const int32_t* values, unsigned char* out) {
  __m512i v = _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
  __mmask8 negative = _mm512_cmplt_epi64_mask(v, _mm512_setzero_si512());
  __m512i u = _mm512_abs_epi64(v);  // up to 2^31, for INT32_MIN
  // u / 10^8 is u * 1441151881 >> 57 for every u up to 2^31.
  __m512i high = _mm512_srli_epi64(_mm512_mul_epu32(u, _mm512_set1_epi64(1441151881)), 57);
  __m512i lo = _mm512_sub_epi64(u, _mm512_mul_epu32(high, _mm512_set1_epi64(100000000)));
  __m512i digits = eight_digits_wide(lo);
  // Leading zeros of the last eight digits are zero bytes at the bottom of
  // the lane: the bits below its lowest set bit, over 8, and at most 7,
  // which also keeps the last digit of 0 (no bit set).
  __m512i lowest = _mm512_and_si512(digits, _mm512_sub_epi64(_mm512_setzero_si512(), digits));
  __m512i below = _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(lowest));
  __m512i zeros = _mm512_min_epu64(_mm512_srli_epi64(below, 3), _mm512_set1_epi64(7));
  // The slot's first byte of text after the sign: 1 for two digits above
  // the last eight, 2 for one, and past the leading zeros for none (0
  // keeps its last digit).
  __m512i first = _mm512_mask_blend_epi64(
      _mm512_cmpge_epu64_mask(high, _mm512_set1_epi64(1)),
      _mm512_add_epi64(zeros, _mm512_set1_epi64(3)),
      _mm512_mask_blend_epi64(_mm512_cmpge_epu64_mask(high, _mm512_set1_epi64(10)),
                              _mm512_set1_epi64(2), _mm512_set1_epi64(1)));
  __m512i keep = _mm512_sllv_epi64(_mm512_srlv_epi64(_mm512_set1_epi64(0xFFF), first), first);
  keep = _mm512_mask_or_epi64(keep, negative, keep, _mm512_set1_epi64(1));
  // The slots' two halves: '-', the two high digits and the first five of
  // the last eight; then the other three and the space.
  __m512i high_tens = _mm512_srli_epi64(_mm512_mul_epu32(high, _mm512_set1_epi64(205)), 11);
  __m512i high_ones = _mm512_sub_epi64(high, _mm512_mul_epu32(high_tens, _mm512_set1_epi64(10)));
  __m512i chars = _mm512_add_epi8(digits, _mm512_set1_epi8('0'));
  __m512i head = _mm512_or_si512(
      _mm512_set1_epi64(('0' << 16) | ('0' << 8) | '-'),
      _mm512_or_si512(_mm512_slli_epi64(high_tens, 8), _mm512_slli_epi64(high_ones, 16)));
  __m512i front = _mm512_or_si512(head, _mm512_slli_epi64(chars, 24));
  __m512i back = _mm512_or_si512(_mm512_srli_epi64(chars, 40), _mm512_set1_epi64(' ' << 24));
  __m512i slots_lo =
      _mm512_permutex2var_epi64(front, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), back);
  __m512i slots_hi =
      _mm512_permutex2var_epi64(front, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), back);
  __m128i masks = _mm512_cvtepi64_epi16(keep);
  size_t len = put_slots(slots_lo, static_cast<uint64_t>(_mm_cvtsi128_si64(masks)), out);
  return len + put_slots(slots_hi, static_cast<uint64_t>(_mm_extract_epi64(masks, 1)), out + len);
}

#endif  // HAVE_AVX512_WRITER

#if defined(__x86_64__)
WIDE_INTRINSICS_END
#endif
