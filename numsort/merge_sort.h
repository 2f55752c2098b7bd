#pragma once

#include <cstddef>
#include <cstdint>

// Sorts items[lo..hi] (inclusive) into ascending order in place: a top-down
// merge sort whose first division is at the caller's split point mid
// (lo <= mid <= hi), left part items[lo..mid], right part items[mid+1..hi];
// deeper divisions are at the mean of the part's ends, rounded down.  Each
// merge takes a scratch area of exactly its range's size from the heap and
// frees it before returning.  Returns false when the heap cannot supply a
// scratch area; the range then holds the same values in some order.
bool merge_sort_range(int32_t* items, int32_t lo, int32_t mid, int32_t hi);

// Readies the heap for a sort of n elements: the scratch areas, the
// largest as big as the list, are then served from pages already touched
// (backed by huge pages where the kernel agrees) and kept from merge to
// merge, instead of arriving as fresh pages at a page fault per 4 KiB.
// Only a matter of speed; the peak stays at the list plus one scratch area.
void prepare_heap_for_sort(size_t n);
