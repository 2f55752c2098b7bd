#include "merge_sort.h"

#include <cstdlib>
#include <cstring>

namespace {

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
  const int32_t* i = items + lo;
  const int32_t* left_end = items + mid + 1;
  const int32_t* j = left_end;
  const int32_t* right_end = items + hi + 1;
  int32_t* out = scratch;
  // Branch-free: the comparison picks the element and moves one cursor, so
  // random data costs no mispredictions.  Equal values take the left first.
  while (i < left_end && j < right_end) {
    int32_t x = *i;
    int32_t y = *j;
    bool right = y < x;
    *out++ = right ? y : x;
    i += !right;
    j += right;
  }
  auto rest = static_cast<size_t>(left_end - i);
  memcpy(out, i, rest * sizeof(int32_t));
  out += rest;
  // What is left of the right part already sits at the end of the range.
  memcpy(items + lo, scratch, static_cast<size_t>(out - scratch) * sizeof(int32_t));
  free(scratch);
  return true;
}
