/*
 * Packs the processor's answers about each feature into one mask of cpu_feature bits, which
 * cpu_has_all compares with a path's needs.
 */
#include "cpu_features.h"

#if defined(__x86_64__)
uint32_t cpu_features() {
  // The queries run on the first call alone; later calls return the kept mask. With only SSE2 and
  // AVX2 it is 256 | 1 = 257.
  static const uint32_t have = (__builtin_cpu_supports("sse2") ? cpu_sse2 : 0U) |
                               (__builtin_cpu_supports("avx2") ? cpu_avx2 : 0U) |
                               (__builtin_cpu_supports("bmi2") ? cpu_bmi2 : 0U) |
                               (__builtin_cpu_supports("avx512f") ? cpu_avx512f : 0U) |
                               (__builtin_cpu_supports("avx512bw") ? cpu_avx512bw : 0U) |
                               (__builtin_cpu_supports("avx512cd") ? cpu_avx512cd : 0U) |
                               (__builtin_cpu_supports("avx512vl") ? cpu_avx512vl : 0U) |
                               (__builtin_cpu_supports("avx512vbmi") ? cpu_avx512vbmi : 0U) |
                               (__builtin_cpu_supports("avx512vbmi2") ? cpu_avx512vbmi2 : 0U);
  return have;
}
#else
// An empty mask makes cpu_has_all false for any nonzero needs.
uint32_t cpu_features() { return 0; }
#endif
