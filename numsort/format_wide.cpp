#include "format_wide.h"

#include "cpu_features.h"
#include "wide_intrinsics.h"

#if defined(HAVE_AVX512_KERNELS)
WIDE_INTRINSICS_BEGIN

#define FORMAT_WIDE __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi2")))

namespace {

// Each step of format_int's eight_digits, on the 8 values in the 64-bit
// lanes of lo (each below 10^8) at once: their 8 decimal digits as byte
// values 0 to 9, the first in the lowest byte of its lane.  The halves and
// pairs sit in 32- and 16-bit lanes of their own here, so no product
// needs masking.
FORMAT_WIDE __m512i eight_digits_wide(__m512i lo) {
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
FORMAT_WIDE size_t put_slots(__m512i slots, uint64_t masks, unsigned char* out) {
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(masks, slots));
  return static_cast<size_t>(__builtin_popcountll(masks));
}

}  // namespace

bool have_format_eight() { return cpu_has_all(cpu_features(), kFormatEightNeeds); }

// Each number gets a 16-byte slot: a minus sign at byte 0, the digits
// above the eighth (up to 21, so two) at bytes 1 and 2, the last eight
// digits at bytes 3 to 10 and the space at byte 11.  A mask of the bytes
// to keep (the sign when the number is negative, then everything from its
// first digit through the space) picks the text out of each slot, and one
// compress puts four slots' texts side by side.
FORMAT_WIDE size_t format_eight(const int32_t* values, unsigned char* out) {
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

WIDE_INTRINSICS_END

#else

bool have_format_eight() { return false; }

size_t format_eight(const int32_t*, unsigned char*) { return 0; }

#endif
