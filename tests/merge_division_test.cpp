// How merge_sort_range divides its work: where it splits, which parts it
// orders by a compare-and-exchange, and that each merge step takes one
// scratch area of exactly its range's size and gives it back.  The test
// is linked with malloc and free wrapped (-Wl,--wrap), so that it sees
// every scratch area the sort takes, and the list as it stands then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "merge_sort.h"

// The names are the linker's (--wrap), reserved or not.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void* __real_malloc(size_t n);
extern "C" void __real_free(void* p);

namespace {

// One merge step as seen from outside: the scratch area's size, and the
// list when it was taken (both parts sorted, not yet merged).
struct step {
  size_t bytes;
  std::vector<int32_t> list;
  bool operator==(const step&) const = default;
};

// What the wrappers record while a sort runs.
struct trace {
  const int32_t* items = nullptr;  // the list, when recording
  size_t n = 0;
  std::vector<step> steps;
  const void* held = nullptr;  // the scratch area not yet given back
  std::string fault;           // the first broken rule
  // Inside a wrapper: the C++ library's own allocations for the record
  // (which a static link, as on Windows, also sends through the wrappers)
  // are not the sort's.
  bool busy = false;
};
trace tr;

}  // namespace

extern "C" void* __wrap_malloc(size_t n) {
  void* p = __real_malloc(n);
  if (tr.items != nullptr && !tr.busy) {
    tr.busy = true;
    if (tr.held != nullptr && tr.fault.empty()) {
      tr.fault = "a scratch area was taken while another was held";
    }
    tr.steps.push_back({n, std::vector<int32_t>(tr.items, tr.items + tr.n)});
    tr.held = p;
    tr.busy = false;
  }
  return p;
}

extern "C" void __wrap_free(void* p) {
  if (tr.items != nullptr && p != nullptr && !tr.busy) {
    if (p != tr.held && tr.fault.empty()) {
      tr.fault = "freed something other than the scratch area held";
    }
    tr.held = nullptr;
  }
  __real_free(p);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

// The prescribed division, worked out plainly: parts of three or more
// split at the mean of their ends rounded down, parts of one or two put in
// order by a compare-and-exchange, and every call ends in a merge.
void model(std::vector<int32_t>* a, int32_t lo, int32_t mid, int32_t hi, std::vector<step>* steps) {
  auto at = [a](int32_t k) { return a->begin() + k; };
  if (mid - lo >= 2) {
    model(a, lo, (lo + mid) / 2, mid, steps);
  } else if (*at(lo) > *at(mid)) {
    std::iter_swap(at(lo), at(mid));
  }
  if (hi - (mid + 1) >= 2) {
    model(a, mid + 1, (mid + 1 + hi) / 2, hi, steps);
  } else if (mid != hi && *at(hi) < *at(mid + 1)) {
    std::iter_swap(at(mid + 1), at(hi));
  }
  steps->push_back({static_cast<size_t>(hi - lo + 1) * sizeof(int32_t), *a});
  std::inplace_merge(at(lo), at(mid + 1), at(hi + 1));
}

TEST(MergeDivision, EveryListUpTo40AndEverySplitPointMatchTheModel) {
  std::mt19937 rng(40);
  for (int32_t n = 1; n <= 40; ++n) {
    // Distinct values in random order: the list at each step shows
    // exactly where the parts were cut.
    std::vector<int32_t> start(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      start[static_cast<size_t>(k)] = k * 3 - n;
    }
    std::shuffle(start.begin(), start.end(), rng);
    // The file job's split point first, then every other one.
    std::vector<int32_t> mids = {n / 2};
    for (int32_t mid = 0; mid < n; ++mid) {
      mids.push_back(mid);
    }
    for (int32_t mid : mids) {
      std::vector<int32_t> want_list = start;
      std::vector<step> want;
      model(&want_list, 0, mid, n - 1, &want);
      std::vector<int32_t> v = start;
      tr = trace{};
      tr.items = v.data();
      tr.n = v.size();
      bool ok = merge_sort_range(v.data(), 0, mid, n - 1);
      // Recording ends before the record is copied: where the C++
      // library's own allocations also pass through the wrappers (a static
      // link, as on Windows), the copy would record itself.
      tr.items = nullptr;
      trace got = tr;
      tr = trace{};
      std::string what = "n=" + std::to_string(n) + " mid=" + std::to_string(mid);
      ASSERT_TRUE(ok) << what;
      EXPECT_EQ(got.fault, "") << what;
      EXPECT_EQ(got.held, nullptr) << what << ": a scratch area was kept";
      EXPECT_TRUE(got.steps == want)
          << what << ": " << got.steps.size() << " steps, want " << want.size();
      EXPECT_EQ(v, want_list) << what;
    }
  }
}

}  // namespace
