#include "read_numbers.h"

#include <algorithm>

#include "byte_lanes.h"
#include "kernels.h"
#include "tiers.h"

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
__attribute__((always_inline)) inline unsigned leading_digits(uint64_t v) {
  uint64_t m = non_digits(v);
  return m == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(m)) / 8;
}

}  // namespace

unsigned digit_run(uint64_t lanes) { return leading_digits(lanes); }

namespace {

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
  unsigned more = leading_digits(tail);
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
  *len = leading_digits(head);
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

}  // namespace

// One at a time with read_one; it declines what read_int must settle.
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

size_t read_ints(reader* r, int32_t* out, size_t n, read_kernel read) {
  size_t k = 0;
  while (k < n) {
    k += read(r, out + k, n - k);
    if (k == n || !read_int(r, out + k)) {
      break;
    }
    ++k;
  }
  return k;
}
