#include "sort_file.h"

#include <endian.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mem.h"
#include "merge_sort.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

// reader_peek is inline and only calls out when the buffer is used up, so
// this byte-at-a-time loop scans the buffer in place; a separate pointer
// loop over the buffer measured no faster.
bool read_int(reader* r, int32_t* v) {
  int c = reader_peek(r);
  while (c >= 0 && is_space(static_cast<unsigned char>(c))) {
    r->pos++;
    c = reader_peek(r);
  }
  bool neg = c == '-';
  if (neg || c == '+') {
    r->pos++;
    c = reader_peek(r);
  }
  if (!is_digit(c)) {
    return false;
  }
  // The largest magnitude a number with this sign may have in 32 bits.
  const uint64_t limit = neg ? 2147483648U : 2147483647U;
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
  auto magnitude = static_cast<int64_t>(acc);
  *v = static_cast<int32_t>(neg ? -magnitude : magnitude);
  return true;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;

uint64_t load64(const unsigned char* p) {
  uint64_t v = 0;
  memcpy(&v, p, sizeof v);
  return le64toh(v);
}

// A mask with bits set in each byte of v (the bytes of p, first in the
// lowest) that is not an ASCII digit, and none in the digit bytes before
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
// in pairs, then fours, then eights.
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

// Reads the number at *p (a sign, then digits) with 8-digit loads, and
// moves *p past it; false, with *p unmoved, for what the plain path must
// settle: no digit, more than 10 digits, a value outside 32 bits.  At
// least 17 bytes must be readable at *p.
bool read_one(const unsigned char** p, int32_t* v) {
  const unsigned char* q = *p;
  bool neg = *q == '-';
  q += neg || *q == '+' ? 1 : 0;
  uint64_t head = load64(q);
  unsigned len = digit_run(head);
  if (len == 0) {
    return false;
  }
  uint64_t value = digits_value(head, len);
  if (len == 8 && !take_last_digits(load64(q + 8), &value, &len)) {
    return false;
  }
  if (value > (neg ? 2147483648U : 2147483647U)) {
    return false;
  }
  auto magnitude = static_cast<int64_t>(value);
  *v = static_cast<int32_t>(neg ? -magnitude : magnitude);
  *p = q + len;
  return true;
}

// Reads values into out (room for n) straight from r's buffer while they
// lie well inside it.  Stops at the start of a value near the end of the
// buffer or where read_one declines.  Returns how many values it read.
size_t read_in_buffer(reader* r, int32_t* out, size_t n) {
  // Room for white space, a sign, 16 bytes of digits loaded at once.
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
    if (q >= stop || !read_one(&q, out + k)) {
      break;
    }
    p = q;
  }
  r->pos = static_cast<size_t>(p - r->buf);
  return k;
}

}  // namespace

size_t read_ints(reader* r, int32_t* out, size_t n) {
  size_t k = 0;
  while (k < n) {
    k += read_in_buffer(r, out + k, n - k);
    if (k == n || !read_int(r, out + k)) {
      break;
    }
    ++k;
  }
  return k;
}

namespace {

// Reads the count and the values into the list.  The list grows with the
// values actually read, never past the count, so a short file that claims
// a huge count costs no more memory than its data.
sort_status read_list(reader* r, region* list, size_t* n) {
  int32_t count = 0;
  if (!read_int(r, &count) || count < 0) {
    return r->state == reader_error ? sort_read_failed : sort_bad_count;
  }
  auto want = static_cast<size_t>(count);
  size_t cap = 0;
  for (*n = 0; *n < want;) {
    if (*n == cap) {
      cap = std::min(std::max(cap * 2, size_t{1} << 16), want);
      if (!region_grow(list, cap * sizeof(int32_t))) {
        return sort_no_memory;
      }
    }
    size_t got = read_ints(r, static_cast<int32_t*>(list->p) + *n, cap - *n);
    *n += got;
    if (*n < cap) {
      return r->state == reader_error ? sort_read_failed : sort_bad_value;
    }
  }
  return sort_ok;
}

// The 8 decimal digits of u < 10^8 as byte values 0 to 9, the first in
// the lowest byte: split into halves of 4 digits, then pairs, then
// digits, each lane divided by a multiply and a shift.
uint64_t eight_digits(uint32_t u) {
  uint64_t halves = u / 10000 | uint64_t{u % 10000} << 32;
  uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  return tens | (pairs - tens * 10) << 8;
}

void store64(unsigned char* p, uint64_t v) {
  v = htole64(v);
  memcpy(p, &v, sizeof v);
}

// Writes v in decimal followed by one space; returns the length (<= 12).
// Writes up to 12 bytes in all, past the space when the number is short.
size_t format_int(int32_t v, unsigned char* out) {
  unsigned char* p = out;
  *p = '-';
  p += v < 0 ? 1 : 0;
  uint32_t u = v < 0 ? 0U - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  if (u >= 100000000) {
    uint32_t high = u / 100000000;  // 1 to 21
    u -= high * 100000000;
    if (high >= 10) {
      *p++ = static_cast<unsigned char>('0' + high / 10);
    }
    *p++ = static_cast<unsigned char>('0' + high % 10);
    store64(p, eight_digits(u) + kOnes * '0');
    p += 8;
  } else {
    uint64_t d = eight_digits(u);
    // Leading zeros are zero bytes at the bottom; 0 keeps its last digit.
    unsigned zeros = d == 0 ? 7 : static_cast<unsigned>(__builtin_ctzll(d)) / 8;
    store64(p, (d + kOnes * '0') >> (8 * zeros));
    p += 8 - zeros;
  }
  *p++ = ' ';
  return static_cast<size_t>(p - out);
}

// Writes the list, each value followed by one space; false on a write error.
bool write_list(writer* w, const int32_t* list, size_t n) {
  for (size_t k = 0; k < n && !w->failed; ++k) {
    w->len += format_int(list[k], writer_room(w, 12));
  }
  return writer_flush(w);
}

// Everything between the opens and the closes.
sort_status sort_open_files(fd_pair fds, size_t bufsize) {
  reader r;
  writer w;
  if (!reader_init(&r, fds.in, bufsize) || !writer_init(&w, fds.out, bufsize)) {
    reader_free(&r);
    writer_free(&w);
    return sort_no_memory;
  }
  region list;
  size_t n = 0;
  sort_status status = read_list(&r, &list, &n);
  reader_free(&r);
  auto* items = static_cast<int32_t*>(list.p);
  if (status == sort_ok && n > 0) {
    prepare_heap_for_sort(n);
    if (!merge_sort_range(items, 0, static_cast<int32_t>(n / 2), static_cast<int32_t>(n - 1))) {
      status = sort_no_memory;
    }
  }
  if (status == sort_ok && !write_list(&w, items, n)) {
    status = sort_write_failed;
  }
  writer_free(&w);
  region_free(&list);
  return status;
}

}  // namespace

sort_status sort_file(file_names names, size_t bufsize) {
  fd_pair fds;
  if (open_pair(names, &fds) != open_ok) {
    return sort_open_failed;
  }
  sort_status status = sort_open_files(fds, bufsize);
  return close_pair(fds) || status != sort_ok ? status : sort_write_failed;
}
