// The processor features numsort's fast paths use, asked of the
// processor once, and what each fast path needs of them: the one place
// that decides whether a path may run, so that a test can ask it about a
// processor with only some of the features.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

enum cpu_feature : uint32_t {
  cpu_avx2 = 1U << 0,
  cpu_bmi2 = 1U << 1,
  cpu_avx512f = 1U << 2,
  cpu_avx512bw = 1U << 3,
  cpu_avx512cd = 1U << 4,
  cpu_avx512vl = 1U << 5,
  cpu_avx512vbmi = 1U << 6,
  cpu_avx512vbmi2 = 1U << 7,
  cpu_sse2 = 1U << 8,
  cpu_unknown = 1U << 31,  // a name kFeatureNames lacks: no processor has it
};

// Each feature by the name a target attribute and __builtin_cpu_supports
// give it, and the features the compilers take it to bring with it: a
// target of avx512bw lets them use AVX-512F and AVX2 instructions too, so
// a processor must have those as well.
struct cpu_feature_name {
  std::string_view name;
  cpu_feature feature;
  uint32_t brings;
};
constexpr cpu_feature_name kFeatureNames[] = {
    {"sse2", cpu_sse2, 0},
    {"avx2", cpu_avx2, cpu_sse2},
    {"bmi2", cpu_bmi2, 0},
    {"avx512f", cpu_avx512f, cpu_avx2},
    {"avx512bw", cpu_avx512bw, cpu_avx512f},
    {"avx512cd", cpu_avx512cd, cpu_avx512f},
    {"avx512vl", cpu_avx512vl, cpu_avx512f},
    {"avx512vbmi", cpu_avx512vbmi, cpu_avx512bw},
    {"avx512vbmi2", cpu_avx512vbmi2, cpu_avx512bw},
};

// The features `features` bring with them, transitively, and themselves.
constexpr uint32_t with_what_they_bring(uint32_t features) {
  for (uint32_t before = 0; before != features;) {
    before = features;
    for (const cpu_feature_name& f : kFeatureNames) {
      features |= (features & f.feature) != 0 ? f.brings : 0U;
    }
  }
  return features;
}

// The features a target string names (features separated by commas, as
// GCC's and clang's target attribute takes them), with what they bring;
// cpu_unknown among them where it names one kFeatureNames does not have.
constexpr uint32_t features_of(std::string_view target) {
  uint32_t features = 0;
  while (!target.empty()) {
    std::string_view name = target.substr(0, target.find(','));
    uint32_t feature = cpu_unknown;
    for (const cpu_feature_name& f : kFeatureNames) {
      feature = f.name == name ? f.feature : feature;
    }
    features |= feature;
    target.remove_prefix(std::min(target.size(), name.size() + 1));
  }
  return with_what_they_bring(features);
}

// What each kernel needs, written once: the target its code is compiled
// for (x86_avx2.cpp, x86_avx512.cpp), of which features_of gives the
// features a processor must have for it to run.  The byte masks use
// x86-64's baseline and need no target of their own.
#define AVX2_READER_NEEDS "avx2"
#define AVX2_MERGE_NEEDS "avx2"
#define AVX2_WRITER_NEEDS "avx2"
#define AVX512_READER_NEEDS "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,avx2"
#define AVX512_MERGE_NEEDS "avx512f"
#define AVX512_WRITER_NEEDS "avx512f,avx512bw,avx512cd,avx512vbmi2"
#define SSE2_MASKS_NEEDS "sse2"

#define KERNEL_TARGET(needs) __attribute__((target(needs)))

// The features this processor has (and its operating system keeps the
// registers of); none on a processor other than x86-64.
uint32_t cpu_features();

// Whether a processor with the features `have` can run a path that needs
// `needs`.
constexpr bool cpu_has_all(uint32_t have, uint32_t needs) { return (have & needs) == needs; }
