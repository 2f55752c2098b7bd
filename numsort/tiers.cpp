#include "tiers.h"

#include <algorithm>

#include "cpu_features.h"
#include "fast_paths.h"

namespace {

template <typename Choice, typename Kernel>
struct path {
  Choice choice;
  uint32_t needs;
  Kernel kernel;
};

using reader_path = path<number_scan, read_kernel>;
using merge_path = path<merge_kernel, merge_kernel_fn>;
using writer_path = path<number_format, format_kernel>;

// The kernels this build carries, fastest first, each with what it needs;
// the portable ones, last, need nothing.
#if defined(HAVE_AVX512_KERNELS)
constexpr reader_path kReaders[] = {
    {number_scan::avx512, kAvx512ReaderNeeds, read_avx512},
    {number_scan::avx2, kAvx2ReaderNeeds, read_avx2},
    {number_scan::eight_digits, 0, read_eight_digits},
};
constexpr merge_path kMerges[] = {
    {merge_kernel::avx512, kAvx512MergeNeeds, merge_avx512},
    {merge_kernel::avx2, kAvx2MergeNeeds, merge_avx2},
    {merge_kernel::scalar, 0, nullptr},
};
constexpr writer_path kWriters[] = {
    {number_format::avx512, kAvx512WriterNeeds, format_eight_avx512},
    {number_format::avx2, kAvx2WriterNeeds, format_eight_avx2},
    {number_format::one_at_a_time, 0, nullptr},
};
#elif defined(HAVE_X86_64_KERNELS)
constexpr reader_path kReaders[] = {
    {number_scan::avx2, kAvx2ReaderNeeds, read_avx2},
    {number_scan::eight_digits, 0, read_eight_digits},
};
constexpr merge_path kMerges[] = {
    {merge_kernel::avx2, kAvx2MergeNeeds, merge_avx2},
    {merge_kernel::scalar, 0, nullptr},
};
constexpr writer_path kWriters[] = {
    {number_format::avx2, kAvx2WriterNeeds, format_eight_avx2},
    {number_format::one_at_a_time, 0, nullptr},
};
#else
constexpr reader_path kReaders[] = {{number_scan::eight_digits, 0, read_eight_digits}};
constexpr merge_path kMerges[] = {{merge_kernel::scalar, 0, nullptr}};
constexpr writer_path kWriters[] = {{number_format::one_at_a_time, 0, nullptr}};
#endif

// The entry for `choice`, or null where the build carries none.
template <typename Path, size_t n, typename Choice>
const Path* find(const Path (&paths)[n], Choice choice) {
  const Path* p = std::find_if(paths, paths + n, [&](const Path& e) { return e.choice == choice; });
  return p == paths + n ? nullptr : p;
}

// The first (fastest) entry the processor runs; the last needs nothing.
template <typename Path, size_t n>
const Path& best(const Path (&paths)[n]) {
  return *std::find_if(paths, paths + n,
                       [](const Path& e) { return cpu_has_all(cpu_features(), e.needs); });
}

// Whether the build carries `choice` and a processor with `features`
// runs it.
template <typename Path, size_t n, typename Choice>
bool runs_on(const Path (&paths)[n], Choice choice, uint32_t features) {
  const Path* p = find(paths, choice);
  return p != nullptr && cpu_has_all(features, p->needs);
}

// The kernel of `choice` where this processor runs it, else the portable
// one (the last entry).
template <typename Path, size_t n, typename Choice>
auto kernel_of(const Path (&paths)[n], Choice choice) {
  return runs_on(paths, choice, cpu_features()) ? find(paths, choice)->kernel : paths[n - 1].kernel;
}

}  // namespace

bool number_scan_runs_on(number_scan scan, uint32_t features) {
  return runs_on(kReaders, scan, features);
}

bool number_scan_runs(number_scan scan) { return number_scan_runs_on(scan, cpu_features()); }

bool merge_kernel_runs_on(merge_kernel merge, uint32_t features) {
  return runs_on(kMerges, merge, features);
}

bool merge_kernel_runs(merge_kernel merge) { return merge_kernel_runs_on(merge, cpu_features()); }

bool number_format_runs_on(number_format format, uint32_t features) {
  return runs_on(kWriters, format, features);
}

bool number_format_runs(number_format format) {
  return number_format_runs_on(format, cpu_features());
}

number_scan best_number_scan() {
  static const number_scan scan = best(kReaders).choice;
  return scan;
}

merge_kernel best_merge_kernel() {
  static const merge_kernel merge = best(kMerges).choice;
  return merge;
}

number_format best_number_format() {
  static const number_format format = best(kWriters).choice;
  return format;
}

read_kernel reader_of(number_scan scan) { return kernel_of(kReaders, scan); }

merge_kernel_fn merge_of(merge_kernel merge) { return kernel_of(kMerges, merge); }

format_kernel writer_of(number_format format) { return kernel_of(kWriters, format); }

void merge_runs(merge_kernel merge, const int32_t* a, size_t na, const int32_t* b, size_t nb,
                int32_t* out) {
  merge_kernel_fn kernel = merge_of(merge);
  if (kernel != nullptr) {
    kernel(a, na, b, nb, out);
  } else {
    std::merge(a, a + na, b, b + nb, out);
  }
}
