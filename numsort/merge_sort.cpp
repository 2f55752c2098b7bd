#include "merge_sort.h"

#include <cstdlib>
#include <cstring>

#include "merge_scalar.h"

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

// Sorts the part items[lo..hi] of a division: by a compare-and-exchange
// when it holds one or two elements, otherwise by dividing it at its
// middle; false when a scratch area cannot be had.
bool sort_range(int32_t* items, int32_t lo, int32_t mid, int32_t hi, merge_kernel_fn merge);

bool sort_part(int32_t* items, int32_t lo, int32_t hi, merge_kernel_fn merge) {
  if (hi - lo >= 2) {
    return sort_range(items, lo, middle(lo, hi), hi, merge);
  }
  if (lo < hi) {
    order_pair(items, lo, hi);
  }
  return true;
}

// Merges the sorted parts items[lo..mid] and items[mid+1..hi] into
// scratch, by the merge that fits their sizes; returns how many values it
// wrote, from the range's start (what it did not write already sits at the
// end of the range).
size_t merge_into_scratch(int32_t* items, int32_t lo, int32_t mid, int32_t hi,
                          merge_kernel_fn merge, int32_t* scratch) {
  auto count = static_cast<size_t>(hi - lo) + 1;
  auto left = static_cast<size_t>(mid - lo) + 1;
  if (left == 2 && count == 3) {
    merge_two_and_one(items + lo, scratch);
  } else if (left == 2 && count == 4) {
    merge_two_and_two(items + lo, scratch);
  } else if (merge != nullptr) {
    merge(items + lo, left, items + mid + 1, count - left, scratch);
  } else if (left - (count - left) <= 1) {
    // The parts are equal or the left one is one element longer, as in
    // every division below the top one, and in the top one for an odd
    // count.  (A shorter left part wraps left - right to a huge unsigned
    // value, and goes to the general merge below.)
    merge_halves({.lo = items + lo, .left = left, .n = count}, scratch);
  } else {
    return static_cast<size_t>(merge_into(items + lo, items + mid + 1, items + hi + 1, scratch) -
                               scratch);
  }
  return count;
}

// Merges the sorted parts items[lo..mid] and items[mid+1..hi] through a
// scratch area of the range's size; false when the heap has none.
bool merge_parts(int32_t* items, int32_t lo, int32_t mid, int32_t hi, merge_kernel_fn merge) {
  auto count = static_cast<size_t>(hi - lo) + 1;
  // The range's bytes cannot wrap where the list itself fits in memory;
  // checked all the same, as a wrapped size would be a buffer overflow.
  auto* scratch = count > SIZE_MAX / sizeof(int32_t)
                      ? nullptr
                      : static_cast<int32_t*>(malloc(count * sizeof(int32_t)));
  if (scratch == nullptr) {
    return false;
  }
  size_t written = merge_into_scratch(items, lo, mid, hi, merge, scratch);
  memcpy(items + lo, scratch, written * sizeof(int32_t));
  free(scratch);
  return true;
}

// merge_sort_range, with the merge kernel (null for the scalar merges).
bool sort_range(int32_t* items, int32_t lo, int32_t mid, int32_t hi, merge_kernel_fn merge) {
  // An empty right part (mid == hi) is left alone; mid + 1 would overflow
  // when hi is the largest index.
  return sort_part(items, lo, mid, merge) && (mid == hi || sort_part(items, mid + 1, hi, merge)) &&
         merge_parts(items, lo, mid, hi, merge);
}

}  // namespace

bool merge_sort_range(int32_t* items, int32_t lo, int32_t mid, int32_t hi, merge_kernel_fn merge) {
  return sort_range(items, lo, mid, hi, merge);
}
