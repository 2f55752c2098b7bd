#include "read_numbers.h"

#include <algorithm>

#include "byte_lanes.h"
#include "cpu_features.h"
#include "wide_intrinsics.h"

namespace {

// What a digit is.  The 8- and 64-byte paths below test the same bytes
// their own way (non_digits, kinds_of32), and the tests and the reader
// fuzzer hold each of them to this reader.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The largest magnitude a number with this sign may have in 32 bits.
uint64_t magnitude_limit(bool neg) { return neg ? 2147483648U : 2147483647U; }

// The number with this sign and magnitude (at most magnitude_limit(neg)).
int32_t with_sign(uint64_t magnitude, bool neg) {
  auto m = static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(neg ? -m : m);
}

}  // namespace

namespace {

// Skips white space and takes a sign; the byte after them (-1 at the end
// of input or on error), and *neg whether the sign was a minus.
int skip_to_digits(reader* r, bool* neg) {
  int c = reader_peek(r);
  while (c >= 0 && is_space(static_cast<unsigned char>(c))) {
    r->pos++;
    c = reader_peek(r);
  }
  *neg = c == '-';
  if (*neg || c == '+') {
    r->pos++;
    c = reader_peek(r);
  }
  return c;
}

}  // namespace

// reader_peek is inline and only calls out when the buffer is used up, so
// this byte-at-a-time loop scans the buffer in place; a separate pointer
// loop over the buffer measured no faster.
bool read_int(reader* r, int32_t* v) {
  bool neg = false;
  int c = skip_to_digits(r, &neg);
  if (!is_digit(c)) {
    return false;
  }
  const uint64_t limit = magnitude_limit(neg);
  uint64_t acc = 0;
  do {
    acc = acc * 10 + static_cast<uint64_t>(c - '0');
    if (acc > limit) {
      return false;
    }
    r->pos++;
    c = reader_peek(r);
  } while (is_digit(c));
  if (r->state == reader_error) {
    return false;  // the digits may go on in the block that could not be read
  }
  *v = with_sign(acc, neg);
  return true;
}

namespace {

// A mask with bits set in each byte of v (the bytes of p, first in the
// lowest) that is not a digit (is_digit), and none in the digit bytes before
// the first such byte; bytes after it may be marked wrongly, as only the
// first one counts.
uint64_t non_digits(uint64_t v) {
  uint64_t high_nibble = (v & (kOnes * 0xF0)) ^ (kOnes * 0x30);
  uint64_t past_nine = ((v + kOnes * 0x06) & (kOnes * 0xF0)) ^ (kOnes * 0x30);
  return high_nibble | past_nine;
}

// The number of leading digit bytes in v, 0 to 8.
unsigned digit_run(uint64_t v) {
  uint64_t m = non_digits(v);
  return m == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(m)) / 8;
}

// The value of the first len (1 to 8) bytes of v, all digits, combined
// in pairs, then fours, then eights.  Taking '0' from every lane at once
// borrows across lanes only from a lane below '0', and a borrow moves
// up, to later lanes: the digits, which come first, keep their values,
// and the lanes after them, whatever they became, are shifted out.
uint64_t digits_value(uint64_t v, unsigned len) {
  uint64_t d = (v - kOnes * '0') << (8 * (8 - len));  // leading zero digits fill in
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FF;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFF;
  return (d * 10000 + (d >> 32)) & 0xFFFFFFFF;
}

// Appends to *value the digits at the start of tail, the 8 bytes after 8
// digits: none, 1 or 2, picked without branching on how many; false when
// more follow (over 10 digits in all).
bool take_last_digits(uint64_t tail, uint64_t* value, unsigned* len) {
  unsigned more = digit_run(tail);
  if (more > 2) {
    return false;
  }
  uint64_t first = (tail & 0xFF) - '0';
  uint64_t second = ((tail >> 8) & 0xFF) - '0';
  const uint64_t scale[3] = {1, 10, 100};
  const uint64_t low[3] = {0, first, first * 10 + second};
  *value = *value * scale[more] + low[more];
  *len += more;
  return true;
}

// The value of the digits at q, at most 10 of them, and how many there
// are; false for no digit or more than 10.  16 bytes must be readable at q.
// Inlined into each caller: the usual numbers' path is a call shorter.
__attribute__((always_inline)) inline bool digits_at(const unsigned char* q, uint64_t* value,
                                                     unsigned* len) {
  uint64_t head = load_lanes(q);
  *len = digit_run(head);
  if (*len == 0) {
    return false;
  }
  *value = digits_value(head, *len);
  return *len < 8 || take_last_digits(load_lanes(q + 8), value, len);
}

// Where the digits after the zeros at q start, with their value and
// number as digits_at gives them, or null when there are no zeros or then
// no such digits.  The zeros are passed 8 at a time while 17 bytes stay
// readable after them before end, so that only the digits after them
// count against the 8-digit path's limit of 10 (a number of nothing but
// zeros may lose them all, and is left to the plain path).  Kept out of
// read_one, whose usual numbers have no zeros in front: it costs them
// nothing there.
__attribute__((noinline)) const unsigned char* digits_past_zeros(const unsigned char* q,
                                                                 const unsigned char* end,
                                                                 uint64_t* value, unsigned* len) {
  const unsigned char* digits = q;
  while (end - digits >= 8 + 17) {
    uint64_t other = load_lanes(digits) ^ (kOnes * '0');
    if (other != 0) {
      digits += static_cast<unsigned>(__builtin_ctzll(other)) / 8;
      break;
    }
    digits += 8;
  }
  return digits != q && digits_at(digits, value, len) ? digits : nullptr;
}

// Reads the number at *p (a sign, then digits) with 8-digit loads, and
// moves *p past it; false, with *p unmoved, for what the plain path must
// settle: no digit, more than 10 digits after the leading zeros, a value
// outside 32 bits.  At least 17 bytes must be readable at *p, before end.
bool read_one(const unsigned char** p, const unsigned char* end, int32_t* v) {
  const unsigned char* q = *p;
  bool neg = *q == '-';
  q += neg || *q == '+' ? 1 : 0;
  uint64_t value = 0;
  unsigned len = 0;
  if (!digits_at(q, &value, &len)) {
    q = digits_past_zeros(q, end, &value, &len);
    if (q == nullptr) {
      return false;
    }
  }
  if (value > magnitude_limit(neg)) {
    return false;
  }
  *v = with_sign(value, neg);
  *p = q + len;
  return true;
}

// Reads values into out (room for n) from r's buffer, one at a time with
// read_one, while they lie well inside it.  Stops at the start of a value
// near the end of the buffer or where read_one declines.  Returns how many
// values it read.
size_t read_eight_digits(reader* r, int32_t* out, size_t n) {
  // Every position before `stop` has at least kMargin + 1 bytes after it;
  // read_one needs 17 at a number's first byte (a sign, then two 8-byte
  // loads of digits).  Rounded up to 32: any margin of 17 or more gives
  // the same numbers, as the rest are left to read_int.
  constexpr size_t kMargin = 32;
  if (r->len - r->pos < kMargin) {
    return 0;
  }
  const unsigned char* p = r->buf + r->pos;
  const unsigned char* stop = r->buf + r->len - kMargin;
  size_t k = 0;
  for (; k < n; ++k) {
    const unsigned char* q = p;
    while (q < stop && is_space(*q)) {
      ++q;
    }
    if (q >= stop || !read_one(&q, r->buf + r->len, out + k)) {
      break;
    }
    p = q;
  }
  r->pos = static_cast<size_t>(p - r->buf);
  return k;
}

#if defined(HAVE_X86_64_KERNELS)
#define WIDE_SCAN __attribute__((target("avx2")))

// Lanes of b at most `top`, compared as unsigned bytes.
WIDE_SCAN __m256i at_most(__m256i b, char top) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(b, _mm256_set1_epi8(top)), b);
}

// A bit for each lane of m that is all ones.
WIDE_SCAN uint64_t bits_of(__m256i m) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(m))};
}

// The bytes of one 32-byte half classified into three masks: digits
// (is_digit), minus signs, and white space (is_space).
struct byte_kinds {
  uint64_t digit;
  uint64_t minus;
  uint64_t space;
};

WIDE_SCAN byte_kinds kinds_of32(const unsigned char* p) {
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i digit = at_most(_mm256_sub_epi8(b, _mm256_set1_epi8('0')), 9);
  __m256i minus = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'));
  __m256i control = at_most(_mm256_sub_epi8(b, _mm256_set1_epi8('\t')), '\r' - '\t');
  __m256i space = _mm256_or_si256(control, _mm256_cmpeq_epi8(b, _mm256_set1_epi8(' ')));
  return {bits_of(digit), bits_of(minus), bits_of(space)};
}

// The same for the 64 bytes at p.
WIDE_SCAN byte_kinds kinds_of(const unsigned char* p) {
  byte_kinds lo = kinds_of32(p);
  byte_kinds hi = kinds_of32(p + 32);
  return {lo.digit | hi.digit << 32, lo.minus | hi.minus << 32, lo.space | hi.space << 32};
}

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
WIDE_SCAN uint64_t wide_digits_value(const unsigned char* p, unsigned len) {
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

// Where the numbers of a 64-byte block begin (a bit at each one's first
// byte, in *starts) and end (the bits returned, at last bytes): runs of
// digits and minus signs.  Only the ends before the first byte the plain
// path must judge are returned (see read_block).
WIDE_SCAN uint64_t number_bounds(const byte_kinds& k, uint64_t* starts) {
  uint64_t token = k.digit | k.minus;
  *starts = token & ~(token << 1);
  uint64_t ends = token & ~(token >> 1);
  uint64_t judge = ~(token | k.space) | (k.minus & ~*starts) | (k.minus & ~(k.digit >> 1));
  // A number that reaches the last byte may go on past it.
  judge |= uint64_t{1} << 63;
  return ends & ((judge & (0 - judge)) - 1);  // below the lowest bit to judge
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
WIDE_SCAN size_t read_block(const unsigned char* p, int32_t* out, size_t n, size_t* used) {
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

// Reads values into out (room for n) from r's buffer 64 bytes at a time
// while they lie well inside it; then as read_eight_digits.
WIDE_SCAN size_t read_wide(reader* r, int32_t* out, size_t n) {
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

#if defined(HAVE_AVX512_KERNELS)
WIDE_INTRINSICS_BEGIN

// The same scan 64 bytes and up to 8 numbers at a time with AVX-512, with
// no branch on any one number: where the numbers of a block begin and end
// (number_bounds), their digits gathered right-aligned into a 16-byte slot
// each, and all eight converted together.
#define WIDER_SCAN \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,avx2")))

// Each of the first bytes of `bytes` (one a number, up to 8) spread over
// the 16 bytes of its number's slot: numbers 0 to 3 from `first` = 0, 4 to
// 7 from 4.
WIDER_SCAN __m512i spread(__m512i bytes, int first) {
  const __m512i slot = _mm512_setr_epi32(0, 0, 0, 0, 0x01010101, 0x01010101, 0x01010101, 0x01010101,
                                         0x02020202, 0x02020202, 0x02020202, 0x02020202, 0x03030303,
                                         0x03030303, 0x03030303, 0x03030303);
  return _mm512_permutexvar_epi8(_mm512_add_epi8(slot, _mm512_set1_epi8(static_cast<char>(first))),
                                 bytes);
}

// The values of the digits of four slots (each right-aligned, up to 16,
// zero bytes in front), in the low 64-bit lane of each 128-bit lane.
WIDER_SCAN __m512i slot_values(__m512i digits) {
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
WIDER_SCAN __m512i slot_digits(__m512i block, const number_spans& spans, int first) {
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

// As read_block, for up to 8 numbers; 64 bytes must be readable at p.
// *stopped says that it stopped before a number of the block that is not
// taken: one for the plain path.
WIDER_SCAN size_t read_block8(const unsigned char* p, int32_t* out, size_t n, size_t* used,
                              bool* stopped) {
  const __m512i block = _mm512_loadu_si512(p);
  const __mmask64 control = _mm512_cmple_epu8_mask(_mm512_sub_epi8(block, _mm512_set1_epi8('\t')),
                                                   _mm512_set1_epi8('\r' - '\t'));
  const byte_kinds k = {
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(block, _mm512_set1_epi8('0')), _mm512_set1_epi8(9)),
      _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('-')),
      control | _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(' '))};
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

// Reads values into out (room for n) from r's buffer a block at a time
// while a block lies inside it; then as read_eight_digits.
WIDER_SCAN size_t read_wider(reader* r, int32_t* out, size_t n) {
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
WIDE_INTRINSICS_END
#endif  // HAVE_AVX512_KERNELS
#endif  // HAVE_X86_64_KERNELS

}  // namespace

bool number_scan_runs_on(number_scan scan, uint32_t features) {
#if defined(HAVE_X86_64_KERNELS)
  switch (scan) {
    case number_scan::eight_digits:
      return true;
    case number_scan::avx2:
      return cpu_has_all(features, kWideReaderNeeds);
    case number_scan::avx512:
#if defined(HAVE_AVX512_KERNELS)
      return cpu_has_all(features, kWiderReaderNeeds);
#else
      return false;  // not built (FAST_PATHS=avx2)
#endif
  }
  return false;
#else
  (void)features;
  return scan == number_scan::eight_digits;
#endif
}

bool number_scan_runs(number_scan scan) { return number_scan_runs_on(scan, cpu_features()); }

number_scan best_number_scan() {
  static const number_scan best = number_scan_runs(number_scan::avx512) ? number_scan::avx512
                                  : number_scan_runs(number_scan::avx2) ? number_scan::avx2
                                                                        : number_scan::eight_digits;
  return best;
}

size_t read_ints(reader* r, int32_t* out, size_t n, number_scan scan) {
  size_t k = 0;
  while (k < n) {
#if defined(HAVE_X86_64_KERNELS)
    switch (scan) {
      case number_scan::avx512:
#if defined(HAVE_AVX512_KERNELS)
        k += read_wider(r, out + k, n - k);
        break;
#endif
      case number_scan::avx2:
        k += read_wide(r, out + k, n - k);
        break;
      case number_scan::eight_digits:
        k += read_eight_digits(r, out + k, n - k);
        break;
    }
#else
    (void)scan;
    k += read_eight_digits(r, out + k, n - k);
#endif
    if (k == n || !read_int(r, out + k)) {
      break;
    }
    ++k;
  }
  return k;
}
