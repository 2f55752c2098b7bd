// The x86-64 vector intrinsics, for the files of numsort's kernels named
// after their instruction sets, and a pair of markers to put around the
// code that uses them.
//
// GCC 12's AVX-512 intrinsics pass the instruction an undefined vector
// made by self-assignment, which its own uninitialized-use warnings
// report wherever they are inlined (GCC bug 105593).  Between
// WIDE_INTRINSICS_BEGIN and WIDE_INTRINSICS_END those two warnings are off.
#pragma once

#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
// clang-format off
#define WIDE_INTRINSICS_BEGIN \
  _Pragma("GCC diagnostic push") \
  _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
  _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
// clang-format on
#define WIDE_INTRINSICS_END _Pragma("GCC diagnostic pop")
#else
#define WIDE_INTRINSICS_BEGIN
#define WIDE_INTRINSICS_END
#endif
