#include "heap_policy.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "mem.h"
#include "platform.h"

#if defined(HAVE_MALLOPT)
#include <malloc.h>
#endif

namespace {

#if defined(HAVE_MALLOPT)
// Large blocks from the heap itself, and the heap never trimmed.
void keep_large_blocks_in_heap() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}
#else
void keep_large_blocks_in_heap() {}  // the heap's own policy, whatever it is
#endif

}  // namespace

// A merge sort of n elements takes a scratch area for every merge, over
// n / 2 of them, the largest the size of the whole list.  By default glibc
// serves an area of 128 KiB or more with its own mmap and gives it back
// with munmap, so every large merge would start on fresh pages, each
// costing a page fault (see page faults in mem.h).  Kept in the heap
// and never trimmed, the same pages serve every merge; touching them once
// here, before the sort, takes their faults in one pass.
void prepare_heap_for_sort(size_t n) {
  keep_large_blocks_in_heap();
  if (n > SIZE_MAX / sizeof(int32_t)) {
    return;
  }
  size_t bytes = n * sizeof(int32_t);
  void* warm = malloc(bytes);
  if (warm == nullptr) {
    return;  // the sort will say so when it needs the memory
  }
  advise_huge_pages(warm, bytes);
  // Through a volatile pointer, so that the stores are not dropped as dead
  // before the free.
  auto* page = static_cast<volatile unsigned char*>(warm);
  for (size_t k = 0; k < bytes; k += kPageSize) {
    page[k] = 0;
  }
  free(warm);
}
