#pragma once

#include <cstddef>
#include <cstdint>

#include "tiers.h"

// Sorts items[lo..hi] (inclusive) into ascending order in place: a
// top-down merge sort whose first division is at the caller's split point
// mid (0 <= lo <= mid <= hi, any of them up to INT32_MAX), left part
// items[lo..mid], right part items[mid+1..hi]; deeper divisions are at the
// mean of the part's ends, rounded down.  A part of one or two elements is
// put in order by a compare-and-exchange, not divided or merged.  Every
// merge, of two parts into the range they fill, takes a scratch area of
// exactly that range's size from the heap and frees it before returning;
// `merge` is the wide merge kernel it merges with (tiers.h), one the
// processor runs, or null for one value at a time.  Returns false when the heap cannot supply
// a scratch area; the range then holds the same values in some order.
//
// Worst case: the divisions follow from the indexes alone, never from the
// values, so every input of n values takes the same log2 n levels of
// merges, each level linear (a merge steps once per value written; the
// wide merges, 8 and 16 values a step, add one binary search per merge
// to cut it in two).  No
// order of the values, sorted, reversed, equal or crafted, costs more
// than n log n.
bool merge_sort_range(int32_t* items, int32_t lo, int32_t mid, int32_t hi,
                      merge_kernel_fn merge = best_kernel(kernel_job::merge).merge);
