// The processor features numsort's fast paths use, asked of the
// processor once, and what each fast path needs of them: the one place
// that decides whether a path may run, so that a test can ask it about a
// processor with only some of the features.
#pragma once

#include <cstdint>

enum cpu_feature : uint32_t {
  cpu_avx2 = 1U << 0,
  cpu_bmi2 = 1U << 1,
  cpu_avx512f = 1U << 2,
  cpu_avx512bw = 1U << 3,
  cpu_avx512cd = 1U << 4,
  cpu_avx512vl = 1U << 5,
  cpu_avx512vbmi = 1U << 6,
  cpu_avx512vbmi2 = 1U << 7,
};

// What each fast path needs, every bit of it, first as the features a
// processor must have and then as the target its code is compiled for
// (x86_avx2.cpp, x86_avx512.cpp): the two name the same features.
constexpr uint32_t kAvx2ReaderNeeds = cpu_avx2;
constexpr uint32_t kAvx512ReaderNeeds = cpu_avx2 | cpu_bmi2 | cpu_avx512f | cpu_avx512bw |
                                        cpu_avx512vl | cpu_avx512vbmi | cpu_avx512vbmi2;
constexpr uint32_t kAvx512WriterNeeds = cpu_avx512f | cpu_avx512bw | cpu_avx512cd | cpu_avx512vbmi2;
constexpr uint32_t kAvx512MergeNeeds = cpu_avx512f;
constexpr uint32_t kAvx2MergeNeeds = cpu_avx2;
constexpr uint32_t kAvx2WriterNeeds = cpu_avx2;

#define TARGET_AVX2_READER __attribute__((target("avx2")))
#define TARGET_AVX512_READER \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,avx2")))
#define TARGET_AVX512_WRITER __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi2")))
#define TARGET_AVX512_MERGE __attribute__((target("avx512f")))
#define TARGET_AVX2_MERGE __attribute__((target("avx2")))
#define TARGET_AVX2_WRITER __attribute__((target("avx2")))

// The features this processor has (and its operating system keeps the
// registers of); none on a processor other than x86-64.
uint32_t cpu_features();

// Whether a processor with the features `have` can run a path that needs
// `needs`.
constexpr bool cpu_has_all(uint32_t have, uint32_t needs) { return (have & needs) == needs; }
