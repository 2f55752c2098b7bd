#include "sort_file.h"

#include <algorithm>

#include "heap_policy.h"
#include "mem.h"
#include "merge_sort.h"
#include "read_numbers.h"
#include "write_numbers.h"

namespace {

// Makes the list hold cap values; false when memory runs out.
bool grow_list(region* list, size_t cap) {
  // A count past 2^30 has no room in a 32-bit address space.
  return cap <= SIZE_MAX / sizeof(int32_t) && region_grow(list, cap * sizeof(int32_t));
}

// The values the list first takes room for: it then doubles, up to the
// count.
constexpr size_t kFirstListValues = size_t{1} << 16;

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
      cap = std::min(std::max(cap * 2, kFirstListValues), want);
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

// Sorts the n > 0 values at items.  The merges' scratch areas, the
// largest as big as the list and one at a time, are charged to the memory
// budget once, for the whole sort.
sort_status sort_list(int32_t* items, size_t n) {
  size_t scratch = n * sizeof(int32_t);  // no wrap: the list itself is that big
  if (!budget_take(scratch)) {
    return sort_no_memory;
  }
  prepare_heap_for_sort(n);
  bool sorted =
      merge_sort_range(items, 0, static_cast<int32_t>(n / 2), static_cast<int32_t>(n - 1));
  budget_give(scratch);
  return sorted ? sort_ok : sort_no_memory;
}

// Everything between the opens and the closes.
sort_status sort_open_files(fd_pair fds, size_t bufsize) {
  reader r;
  writer w;
  if (!reader_init(&r, fds.in, bufsize) ||
      !writer_init(&w, fds.out, std::max(bufsize, kFormattedMax))) {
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
    status = sort_list(items, n);
  }
  if (status == sort_ok && !write_ints(&w, items, n)) {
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
  return status_after_close(status, closed, sort_ok, sort_write_failed);
}
