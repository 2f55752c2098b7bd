// Merging two sorted runs 16 values at a time, with AVX-512.
//
// Its scalar counterparts are merge_halves and merge_into in
// merge_scalar.h, which the sort uses where this one does not run; the
// tests and the sort fuzzer hold each of them to std::merge directly, and
// the sort with either kind of merge to std::sort.  The output
// contracts differ: merge_wide writes all na + nb values, while
// merge_into stops once the left run is used up and leaves what is left
// of the right run where it already is, at the end of the range.
#pragma once

#include <cstddef>
#include <cstdint>

// True where merge_wide can run: an x86-64 processor with AVX-512F, and an
// operating system that keeps its registers.
bool have_merge_wide();

// Merges the ascending runs a (na values) and b (nb values) into out
// (na + nb values, not overlapping either run), ascending, equal values
// from a first.  16 at a time where have_merge_wide() holds; elsewhere one
// at a time (std::merge), so that any caller may use it on any processor.
void merge_wide(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out);
