// How numsort asks the C library's heap to serve the merge sort's scratch
// areas: a matter of speed only, kept apart from the sort itself.
#pragma once

#include <cstddef>

// Readies the heap for a sort of n elements: the scratch areas, the
// largest as big as the list, are then served from pages already touched
// (backed by huge pages where the kernel agrees) and kept from merge to
// merge, instead of arriving as fresh pages at a page fault per 4 KiB.
// Only a matter of speed; the peak stays at the list plus one scratch
// area.  Changes the heap's settings for the rest of the process.
void prepare_heap_for_sort(size_t n);
