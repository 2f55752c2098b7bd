#include "sort_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mem.h"
#include "merge_sort.h"
#include "platform.h"
#include "read_numbers.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;

// Makes the list hold cap values; false when memory runs out.
bool grow_list(region* list, size_t cap) {
  // A count past 2^30 has no room in a 32-bit address space.
  return cap <= SIZE_MAX / sizeof(int32_t) && region_grow(list, cap * sizeof(int32_t));
}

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
      if (!grow_list(list, cap)) {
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
  v = little_endian64(v);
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
  // Nothing of a failed run is kept: the output is left empty.
  bool closed = close_pair(fds, status != sort_ok, 0);
  return closed || status != sort_ok ? status : sort_write_failed;
}
