// merge_sort_range against std::sort, on whole lists and on ranges inside
// them, split wherever the caller says, with each way of merging the
// processor can run; then each merge on its own against std::merge, on
// the range's two parts sorted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "merge_scalar.h"
#include "merge_sort.h"
#include "tiers.h"

namespace {

// Sorts a copy of v's range lo..hi with `merge` and stops the run when it
// differs from want.
void check(std::vector<int32_t> v, int32_t lo, int32_t mid, int32_t hi, const kernel& merge,
           const std::vector<int32_t>& want) {
  if (!merge_sort_range(v.data(), lo, mid, hi, merge.merge) || v != want) {
    (void)fprintf(stderr, "merge_sort_range(%d, %d, %d) with %s differs from std::sort\n", lo, mid,
                  hi, merge.name);
    abort();
  }
}

// Stops the run when a merge's output differs from std::merge's.
void expect_merged(const std::vector<int32_t>& got, const std::vector<int32_t>& want,
                   const char* merge) {
  if (got != want) {
    (void)fprintf(stderr, "%s differs from std::merge on %zu values\n", merge, want.size());
    abort();
  }
}

// merge_into stops right after the left run's last value (equal values go
// left first), and what is left of the right run stays in place.
void check_merge_into(const std::vector<int32_t>& runs, size_t na,
                      const std::vector<int32_t>& want) {
  const int32_t* lo = runs.data();
  const int32_t* end = lo + runs.size();
  std::vector<int32_t> got = runs;
  auto written = static_cast<size_t>(merge_into(lo, lo + na, end, got.data()) - got.data());
  auto right_below = std::count_if(lo + na, end, [&](int32_t x) { return x < lo[na - 1]; });
  if (written != na + static_cast<size_t>(right_below)) {
    (void)fprintf(stderr, "merge_into stopped after %zu of %zu values\n", written, runs.size());
    abort();
  }
  expect_merged(got, want, "merge_into");
}

// Each merge that takes a left run of na values (runs[0..na), at least
// one) and a right one (the rest), both ascending.
void check_merges(const std::vector<int32_t>& runs, size_t na) {
  const int32_t* lo = runs.data();
  size_t n = runs.size();
  std::vector<int32_t> want(n);
  std::merge(lo, lo + na, lo + na, lo + n, want.data());
  std::vector<int32_t> got(n);
  for (const kernel* k : kernels_here(kernel_job::merge)) {
    if (k->merge != nullptr) {
      k->merge(lo, na, lo + na, n - na, got.data());
      expect_merged(got, want, k->name);
    }
  }
  check_merge_into(runs, na, want);
  if (na == (n + 1) / 2) {
    merge_halves({.lo = lo, .left = na, .n = n}, got.data());
    expect_merged(got, want, "merge_halves");
  }
  if (na == 2 && (n == 3 || n == 4)) {
    (n == 3 ? merge_two_and_one : merge_two_and_two)(lo, got.data());
    expect_merged(got, want, "merge_two_and_one or merge_two_and_two");
  }
}

// The values of a range as two ascending runs, the first na and the rest.
std::vector<int32_t> sorted_parts(std::vector<int32_t> range, size_t na) {
  std::sort(range.data(), range.data() + na);
  std::sort(range.data() + na, range.data() + range.size());
  return range;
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
  for (const kernel* merge : kernels_here(kernel_job::merge)) {
    check(v, lo, mid, hi, *merge, want);
  }
  auto na = static_cast<size_t>(mid - lo) + 1;
  check_merges(sorted_parts({v.data() + lo, v.data() + hi + 1}, na), na);
  return 0;
}
