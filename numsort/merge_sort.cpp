#include "merge_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mem.h"

namespace {

// From this many elements up, a scratch area is worth backing with huge pages.
constexpr size_t kHugeScratch = 1 << 20;

// Puts a part of one or two elements, items[x..y], in order.
void order_pair(int32_t* items, int32_t x, int32_t y) {
  if (items[x] > items[y]) {
    int32_t t = items[x];
    items[x] = items[y];
    items[y] = t;
  }
}

// The mean of x and y rounded down, without the overflow of (x + y) / 2
// for indexes past 2^30.
int32_t middle(int32_t x, int32_t y) { return x + (y - x) / 2; }

// The end of a merge, where a run may hold a single element: the plain
// loop, then what is left of the left run.
int32_t* merge_tail(const int32_t* i, const int32_t* left_end, const int32_t* j,
                    const int32_t* right_end, int32_t* out) {
  while (i < left_end && j < right_end) {
    bool right = *j < *i;
    *out++ = right ? *j : *i;
    i += !right;
    j += right;
  }
  auto rest = static_cast<size_t>(left_end - i);
  memcpy(out, i, rest * sizeof(int32_t));
  return out + rest;
}

// Merges the sorted runs [i, left_end) and [left_end, right_end) into out,
// equal values left first, until one run is used up; copies what is left
// of the left run and returns the end of what was written.  What is left
// of the right run is not copied: it already sits at the end of the range.
int32_t* merge_into(const int32_t* i, const int32_t* left_end, const int32_t* right_end,
                    int32_t* out) {
  const int32_t* j = left_end;
  // Branch-free, and the next element of each run is loaded before the
  // comparison that decides which one is needed, so a load's latency does
  // not sit on the loop's critical path.  Each step uses up one element of
  // one run, so with both runs holding more than `steps` elements the inner
  // loop needs no bounds checks: its only branch is the counter's.
  for (;;) {
    auto steps = std::min(left_end - i, right_end - j) - 1;
    if (steps < 1) {
      break;
    }
    int32_t x = *i;
    int32_t y = *j;
    for (; steps > 0; --steps) {
      int32_t x_next = i[1];
      int32_t y_next = j[1];
      bool right = y < x;
      *out++ = right ? y : x;
      i += !right;
      j += right;
      x = right ? x : x_next;
      y = right ? y_next : y;
    }
  }
  return merge_tail(i, left_end, j, right_end, out);
}

}  // namespace

bool merge_sort_range(int32_t* items, int32_t lo, int32_t mid, int32_t hi) {
  if (mid - lo >= 2) {
    if (!merge_sort_range(items, lo, middle(lo, mid), mid)) {
      return false;
    }
  } else {
    order_pair(items, lo, mid);
  }
  if (hi - (mid + 1) >= 2) {
    if (!merge_sort_range(items, mid + 1, middle(mid + 1, hi), hi)) {
      return false;
    }
  } else if (mid < hi) {
    order_pair(items, mid + 1, hi);
  }

  auto count = static_cast<size_t>(hi - lo) + 1;
  auto* scratch = static_cast<int32_t*>(malloc(count * sizeof(int32_t)));
  if (scratch == nullptr) {
    return false;
  }
  if (count >= kHugeScratch) {
    advise_huge_pages(scratch, count * sizeof(int32_t));
  }
  int32_t* out = merge_into(items + lo, items + mid + 1, items + hi + 1, scratch);
  // What is left of the right part already sits at the end of the range.
  memcpy(items + lo, scratch, static_cast<size_t>(out - scratch) * sizeof(int32_t));
  free(scratch);
  return true;
}
