#include "sort_file.h"

#include <algorithm>
#include <cstdlib>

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

// Reads the count and the values into a malloc'd list.  The list grows with
// the values actually read, never past the count, so a short file that
// claims a huge count costs no more memory than its data.
sort_status read_list(reader* r, int32_t** list, size_t* n) {
  int32_t count = 0;
  if (!read_int(r, &count) || count < 0) {
    return r->state == reader_error ? sort_read_failed : sort_bad_count;
  }
  auto want = static_cast<size_t>(count);
  size_t cap = 0;
  for (*n = 0; *n < want; ++*n) {
    if (*n == cap) {
      if (!resize_array(list, &cap, std::min(std::max(cap * 2, size_t{4096}), want))) {
        return sort_no_memory;
      }
      advise_huge_pages(*list, cap * sizeof(int32_t));
    }
    if (!read_int(r, *list + *n)) {
      return r->state == reader_error ? sort_read_failed : sort_bad_value;
    }
  }
  return sort_ok;
}

// Two decimal digits for each value below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v in decimal followed by one space; returns the length (<= 12).
size_t format_int(int32_t v, unsigned char* out) {
  unsigned char tmp[12];
  unsigned char* end = tmp + sizeof tmp;
  unsigned char* p = end;
  uint32_t u = v < 0 ? 0U - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  while (u >= 100) {
    const char* d = kDigitPairs + size_t{2} * (u % 100);
    u /= 100;
    *--p = static_cast<unsigned char>(d[1]);
    *--p = static_cast<unsigned char>(d[0]);
  }
  if (u >= 10) {
    const char* d = kDigitPairs + size_t{2} * u;
    *--p = static_cast<unsigned char>(d[1]);
    *--p = static_cast<unsigned char>(d[0]);
  } else {
    *--p = static_cast<unsigned char>('0' + u);
  }
  if (v < 0) {
    *--p = '-';
  }
  size_t len = 0;
  while (p < end) {
    out[len++] = *p++;
  }
  out[len++] = ' ';
  return len;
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
  int32_t* list = nullptr;
  size_t n = 0;
  sort_status status = read_list(&r, &list, &n);
  reader_free(&r);
  if (status == sort_ok && n > 0 &&
      !merge_sort_range(list, 0, static_cast<int32_t>(n / 2), static_cast<int32_t>(n - 1))) {
    status = sort_no_memory;
  }
  if (status == sort_ok && !write_list(&w, list, n)) {
    status = sort_write_failed;
  }
  writer_free(&w);
  free(list);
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
