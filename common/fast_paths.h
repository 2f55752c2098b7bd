// Which processor-specific kernels this build carries: one switch for
// each, HAVE_<KERNEL>, defined where the build carries it.  A tier of
// CMake's FAST_PATHS is a set of them (the table fast_path_tiers in
// CMakeLists.txt); a target other than x86-64 carries none.
//
//   HAVE_SSE2_MASKS     the byte masks with SSE2 and tzcnt
//                       (masks_x86_sse2.h), chosen when the program is
//                       built: every x86-64 processor runs them
//   HAVE_AVX2_READER    numsort's kernels (numsort/kernels.h), each
//   HAVE_AVX2_MERGE     chosen when the program runs by what the
//   HAVE_AVX2_WRITER    processor has (numsort/tiers.cpp)
//   HAVE_AVX512_READER
//   HAVE_AVX512_MERGE
//   HAVE_AVX512_WRITER
//
// With none of them (the portable tier), a build has no intrinsics and no
// inline assembly, SSE2 included: what a processor we have no kernels
// for runs.
//
// It is a separate axis from PLAIN_PLATFORM (the operating system's and
// the C library's extras); the two combine.  The outputs are the same
// bytes whatever the choice.
#pragma once

#if !defined(__x86_64__) && defined(HAVE_SSE2_MASKS)
#error "the x86-64 kernels are built for x86-64 only (CMakeLists.txt decides)"
#endif
