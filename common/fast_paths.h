// Which processor-specific kernels this build carries, as CMake's
// FAST_PATHS option chose them: the one place the code asks.
//
//   auto      every kernel the target has, each chosen when the program
//             runs by what the processor has (the default)
//   avx2      the same, but nothing above AVX2: the AVX-512 kernels are
//             not built
//   portable  none at all: no intrinsics and no inline assembly, SSE2
//             included; what a processor we have no kernels for runs
//
// It is a separate axis from PLAIN_PLATFORM (the operating system's and
// the C library's extras); the two combine.  The outputs are the same
// bytes whatever the choice.
#pragma once

#if defined(__x86_64__) && !defined(FAST_PATHS_PORTABLE)
#define HAVE_X86_64_KERNELS 1  // the byte masks' SSE2 and tzcnt; numsort's AVX2 kernels
#endif

#if defined(HAVE_X86_64_KERNELS) && !defined(FAST_PATHS_AVX2)
#define HAVE_AVX512_KERNELS 1  // numsort's AVX-512 reader, merge and writer
#endif
