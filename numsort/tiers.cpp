/*
 * Builds one constant table of kernels and answers which of them a given processor can run. Small
 * makers fill in the entries at compile time, deriving each one's feature bits from its target
 * string, and preprocessor switches decide which entries exist. Lookups walk the table from the
 * front and compare those bits with the processor's, so the order of entries is the order of
 * preference. write_ints, for one, gets its eight-at-once function through best_kernel.
 */
#include "tiers.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "cpu_features.h"

namespace {

// An entry of the list with no code yet; each job's maker below sets its
// own.
constexpr kernel entry(const char* name, kernel_job job, const char* needs, const char* twin) {
  // Filled by position, so this must follow the field order of struct kernel; the five nulls are
  // read, kinds, merge, format and masks.
  return {name, job, needs, features_of(needs), twin, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// kinds may be null, as it is for eight_digit_reader, so test it before calling through an entry.
constexpr kernel reader(const char* name, const char* needs, read_kernel read,
                        byte_kinds (*kinds)(const unsigned char*)) {
  kernel k = entry(name, kernel_job::reader, needs, "read_int");
  k.read = read;
  k.kinds = kinds;
  return k;
}

constexpr kernel merge(const char* name, const char* needs, merge_kernel_fn merge) {
  kernel k = entry(name, kernel_job::merge, needs, "std::merge");
  k.merge = merge;
  return k;
}

constexpr kernel writer(const char* name, const char* needs, const char* twin,
                        format_kernel format) {
  kernel k = entry(name, kernel_job::writer, needs, twin);
  k.format = format;
  return k;
}

constexpr kernel masks(const char* name, const char* needs, const char* twin,
                       const mask_functions* masks) {
  kernel k = entry(name, kernel_job::byte_masks, needs, twin);
  k.masks = masks;
  return k;
}

#if defined(HAVE_SSE2_MASKS)
// A named object at namespace scope, because the constexpr list stores its address.
constexpr mask_functions kSse2Masks = {masks_sse2::spaces16, masks_sse2::spaces64,
                                       masks_sse2::equal64, masks_sse2::hits_in,
                                       masks_sse2::hit_position};
#endif
constexpr mask_functions kPortableMasks = {masks_portable::spaces16, masks_portable::spaces64,
                                           masks_portable::equal64, masks_portable::hits_in,
                                           masks_portable::hit_position};

// The list: each kernel once, under its own switch, each job's fastest
// first.
constexpr kernel kKernels[] = {
#if defined(HAVE_AVX512_READER)
    reader("avx512_reader", AVX512_READER_NEEDS, read_avx512, kinds_avx512),
#endif
#if defined(HAVE_AVX2_READER)
    reader("avx2_reader", AVX2_READER_NEEDS, read_avx2, kinds_avx2),
#endif
    reader("eight_digit_reader", "", read_eight_digits, nullptr),
#if defined(HAVE_AVX512_MERGE)
    merge("avx512_merge", AVX512_MERGE_NEEDS, merge_avx512),
#endif
#if defined(HAVE_AVX2_MERGE)
    merge("avx2_merge", AVX2_MERGE_NEEDS, merge_avx2),
#endif
    merge("scalar_merge", "", nullptr),
#if defined(HAVE_AVX512_WRITER)
    writer("avx512_writer", AVX512_WRITER_NEEDS, "format_int", format_eight_avx512),
#endif
#if defined(HAVE_AVX2_WRITER)
    writer("avx2_writer", AVX2_WRITER_NEEDS, "format_int", format_eight_avx2),
#endif
    writer("one_at_a_time_writer", "", "printf's %d", nullptr),
#if defined(HAVE_SSE2_MASKS)
    masks("sse2_masks", SSE2_MASKS_NEEDS, "masks_portable.h", &kSse2Masks),
#endif
    masks("portable_masks", "", "is_space and ==, a byte at a time", &kPortableMasks),
};

// Checked while compiling, so a bad target string stops the build instead of reaching runs_on.
static_assert(std::none_of(std::begin(kKernels), std::end(kKernels),
                           [](const kernel& k) { return (k.features & cpu_unknown) != 0; }),
              "a kernel needs a feature that cpu_features.h does not name");

}  // namespace

std::span<const kernel> carried_kernels() { return kKernels; }

bool runs_on(const kernel& k, uint32_t features) { return cpu_has_all(features, k.features); }

bool runs_here(const kernel& k) { return runs_on(k, cpu_features()); }

std::vector<const kernel*> kernels_here(kernel_job job) {
  std::vector<const kernel*> here;
  for (const kernel& k : kKernels) {
    if (k.job == job && runs_here(k)) {
      // Points into kKernels, which has static storage, so the pointer outlives the vector.
      here.push_back(&k);
    }
  }
  return here;
}

// With both vector merges built in, AVX2 features alone skip avx512_merge and give avx2_merge,
// while features of 0 give scalar_merge. The search result is dereferenced with no test for the
// end, so every job must keep an entry that needs nothing.
const kernel& best_on(kernel_job job, uint32_t features) {
  // The portable kernel, last of its job, needs nothing.
  return *std::find_if(std::begin(kKernels), std::end(kKernels),
                       [&](const kernel& k) { return k.job == job && runs_on(k, features); });
}

const kernel& best_kernel(kernel_job job) {
  static const auto best = [] {
    // One slot for each kernel_job, indexed by its value, 0 to 3. A new job needs a larger array,
    // or the lookup below would read past its end.
    std::array<const kernel*, 4> each{};
    for (size_t j = 0; j < each.size(); ++j) {
      each[j] = &best_on(static_cast<kernel_job>(j), cpu_features());
    }
    return each;
  }();
  return *best[static_cast<size_t>(job)];
}
