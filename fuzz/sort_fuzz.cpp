// merge_sort_range against std::sort, on whole lists and on ranges inside
// them, split wherever the caller says, with each way of merging the
// processor can run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "merge_sort.h"

namespace {

// Sorts a copy of v's range lo..hi with `merge` and stops the run when it
// differs from want.
void check(std::vector<int32_t> v, int32_t lo, int32_t mid, int32_t hi, merge_kernel merge,
           const std::vector<int32_t>& want) {
  if (!merge_sort_range(v.data(), lo, mid, hi, merge) || v != want) {
    (void)fprintf(stderr, "merge_sort_range(%d, %d, %d) with the %s merge differs from std::sort\n",
                  lo, mid, hi, merge == merge_kernel::scalar ? "scalar" : "avx512");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) {
    return 0;
  }
  // Three bytes choose the range and its split point; the rest are the
  // values, four bytes each.
  uint8_t lo_pick = data[0];
  uint8_t hi_pick = data[1];
  uint8_t mid_pick = data[2];
  std::vector<int32_t> v((size - 3) / 4);
  if (v.empty()) {
    return 0;
  }
  memcpy(v.data(), data + 3, v.size() * sizeof(int32_t));
  auto n = static_cast<int32_t>(v.size());
  // The whole list or a range inside it, split as the file job splits
  // it, at the middle, or anywhere in the range (a left part shorter than
  // the right one included).
  int32_t lo = 0;
  int32_t hi = n - 1;
  if (lo_pick % 2 == 1) {
    lo = lo_pick % n;
    hi = lo + hi_pick % (n - lo);
  }
  int32_t count = hi - lo + 1;
  int32_t mid = mid_pick % 3 == 0   ? lo + count / 2
                : mid_pick % 3 == 1 ? lo + (count - 1) / 2
                                    : lo + mid_pick / 3 % count;
  std::vector<int32_t> want = v;
  std::sort(want.begin() + lo, want.begin() + hi + 1);
  check(v, lo, mid, hi, merge_kernel::scalar, want);
  if (best_merge_kernel() == merge_kernel::avx512) {
    check(v, lo, mid, hi, merge_kernel::avx512, want);
  }
  return 0;
}
