// Which kernel each of numsort's fast paths runs (kernels.h): the one
// place that chooses, from what the build carries (FAST_PATHS) and what
// the processor has (cpu_features, asked once).
//
//   path     portable           avx2 tier          auto, with AVX-512
//   reader   read_eight_digits  read_avx2          read_avx512
//   merge    merge_scalar.h     merge_avx2         merge_avx512
//   writer   format_int         format_eight_avx2  format_eight_avx512
//
// Each kernel runs only on a processor with every feature its code is
// compiled for (cpu_features.h); the others fall back down the column.
#pragma once

#include <cstdint>

#include "kernels.h"

// How read_ints goes through the numbers that lie well inside the
// buffer: one at a time with 8-digit loads, or 64 bytes at a time with
// AVX2, or 64 bytes and up to 8 numbers at a time with AVX-512.  All give
// what read_int gives.
enum class number_scan { eight_digits, avx2, avx512 };

// How every merge goes but those of two values with one or two (a few
// minimums and maximums): one value at a time, or 8 at a time with AVX2,
// or 16 with AVX-512.  All give the same order.
enum class merge_kernel { scalar, avx2, avx512 };

// How write_ints formats the numbers while 8 or more remain (through a
// buffer of kFormatEightRoom bytes or more): one at a time (format_int),
// or 8 at once with AVX2 or with AVX-512.  All give what format_int gives.
enum class number_format { one_at_a_time, avx2, avx512 };

// Whether the build carries the kernel and a processor with the features
// given can run it; and this processor.
bool number_scan_runs_on(number_scan scan, uint32_t features);
bool number_scan_runs(number_scan scan);
bool merge_kernel_runs_on(merge_kernel merge, uint32_t features);
bool merge_kernel_runs(merge_kernel merge);
bool number_format_runs_on(number_format format, uint32_t features);
bool number_format_runs(number_format format);

// The fastest of each this processor can run.
number_scan best_number_scan();
merge_kernel best_merge_kernel();
number_format best_number_format();

// The kernel of each choice: a scan's reader; a merge's kernel, null for
// the scalar one (the sort's own loops, merge_scalar.h); a format's
// eight-at-once kernel, null for one at a time.  A choice the processor
// cannot run gets the portable kernel.
read_kernel reader_of(number_scan scan);
merge_kernel_fn merge_of(merge_kernel merge);
format_kernel writer_of(number_format format);

// Merges as kernels.h says, with `merge` where the processor runs it,
// and otherwise one value at a time (std::merge): any caller may use it
// on any processor.
void merge_runs(merge_kernel merge, const int32_t* a, size_t na, const int32_t* b, size_t nb,
                int32_t* out);
