#include "merge_wide.h"

#include <algorithm>
#include <climits>

#include "cpu_features.h"
#include "wide_intrinsics.h"

#if defined(HAVE_AVX512_KERNELS)
WIDE_INTRINSICS_BEGIN

namespace {

// The helpers are always inlined, so that a merge's state stays in
// registers from step to step.
#define WIDE __attribute__((target("avx512f"), always_inline)) inline

// Merges of fewer values run as one chain of steps: the cost of finding
// where to cut is not repaid.
constexpr size_t kSplitMin = 64;

// Puts a bitonic vector (one that rises then falls, or falls then rises)
// in ascending order: at distance 8, 4, 2 and 1 each lane meets its
// partner, the lower lane keeping the minimum and the upper the maximum.
WIDE __m512i sort_bitonic(__m512i v) {
  __m512i s = _mm512_shuffle_i32x4(v, v, 0x4E);
  v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xFF00, v, s);
  s = _mm512_shuffle_i32x4(v, v, 0xB1);
  v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xF0F0, v, s);
  s = _mm512_shuffle_epi32(v, _MM_PERM_BADC);
  v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xCCCC, v, s);
  s = _mm512_shuffle_epi32(v, _MM_PERM_CDAB);
  v = _mm512_mask_max_epi32(_mm512_min_epi32(v, s), 0xAAAA, v, s);
  return v;
}

// An ascending vector turned around, so that beside another ascending one
// lane by lane the two form halves of a bitonic sequence.
WIDE __m512i reversed(__m512i v) {
  const __m512i order = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm512_permutexvar_epi32(order, v);
}

// The next 16 values of a run from p, of which `left` remain: the lanes
// past them hold INT32_MAX, and their memory is not read.
WIDE __m512i load_run(const int32_t* p, size_t left) {
  auto lanes = static_cast<__mmask16>(left >= 16 ? 0xFFFFU : (1U << left) - 1U);
  return _mm512_mask_loadu_epi32(_mm512_set1_epi32(INT32_MAX), lanes, p);
}

// Stores the first min(16, room) lanes of v at p, and nothing past them.
WIDE void store_run(int32_t* p, __m512i v, size_t room) {
  if (room >= 16) {
    _mm512_storeu_si512(p, v);
  } else {
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1U << room) - 1U), v);
  }
}

// The next value of a run, or one above every int32_t once it is used up.
int64_t next_value(const int32_t* run, size_t used, size_t n) {
  return used < n ? run[used] : INT64_MAX;
}

// One merge of the runs a and b into out.  Each run is read as if
// INT32_MAX followed it without end, and the merge writes the first
// na + nb values of the result (equal values cannot be told apart, so the
// values that stand for the end do no harm).  `high` keeps the 16 largest
// values loaded and not yet written, ascending; each step loads the next
// 16 of the run whose next value is smaller, merges them with `high`, and
// writes the smaller 16.  Every value not yet loaded is then at least as
// large as every value written, so what is written is the start of the
// merged runs; once both runs are loaded, the rest is in `high`.
struct merge_state {
  const int32_t* a;
  size_t na;
  size_t ia;  // values of a loaded
  const int32_t* b;
  size_t nb;
  size_t ib;  // values of b loaded
  int32_t* out;
  size_t n;     // values to write
  size_t done;  // values written (more at the end: the lanes past n)
  __m512i high;
};

// Loads the first 16 of each run and writes the smallest 16 values.
WIDE merge_state start_merge(const int32_t* a, size_t na, const int32_t* b, size_t nb,
                             int32_t* out) {
  __m512i x = load_run(a, na);
  __m512i y = reversed(load_run(b, nb));
  store_run(out, sort_bitonic(_mm512_min_epi32(x, y)), na + nb);
  return {.a = a,
          .na = na,
          .ia = std::min<size_t>(na, 16),
          .b = b,
          .nb = nb,
          .ib = std::min<size_t>(nb, 16),
          .out = out,
          .n = na + nb,
          .done = 16,
          .high = sort_bitonic(_mm512_max_epi32(x, y))};
}

WIDE bool more_to_load(const merge_state& m) { return m.ia < m.na || m.ib < m.nb; }

// Where the next 16 lanes go.  Past the end of the output nothing is
// stored, and the address stays at its end.
WIDE int32_t* next_out(const merge_state& m) { return m.out + std::min(m.done, m.n); }

// One step: the choice of run is made without a branch, as random data
// would mispredict it every other time.
WIDE void merge_step(merge_state* m) {
  bool from_a = next_value(m->a, m->ia, m->na) <= next_value(m->b, m->ib, m->nb);
  const int32_t* p = from_a ? m->a + m->ia : m->b + m->ib;
  size_t left = from_a ? m->na - m->ia : m->nb - m->ib;
  size_t taken = std::min<size_t>(left, 16);
  m->ia += from_a ? taken : 0;
  m->ib += from_a ? 0 : taken;
  __m512i y = reversed(load_run(p, left));
  store_run(next_out(*m), sort_bitonic(_mm512_min_epi32(m->high, y)),
            m->n > m->done ? m->n - m->done : 0);
  m->high = sort_bitonic(_mm512_max_epi32(m->high, y));
  m->done += 16;
}

WIDE void finish_merge(merge_state* m) {
  while (more_to_load(*m)) {
    merge_step(m);
  }
  store_run(next_out(*m), m->high, m->n > m->done ? m->n - m->done : 0);
}

// How many of the k smallest values of the merged runs come from a: the
// least i with a[i] >= b[k - i - 1], so that a[0..i) and b[0..k-i) hold
// no value above any of the rest.
size_t split_point(const int32_t* a, size_t na, const int32_t* b, size_t nb, size_t k) {
  size_t lo = k > nb ? k - nb : 0;
  size_t hi = std::min(k, na);
  while (lo < hi) {
    size_t i = lo + (hi - lo) / 2;
    if (a[i] < b[k - i - 1]) {
      lo = i + 1;
    } else {
      hi = i;
    }
  }
  return lo;
}

// Up to 16 values take one step of the network, and up to 32 the first
// step alone.  A longer merge is cut at the middle of its output, and its
// two halves run step by step side by side, so that their chains of
// dependent steps overlap.
__attribute__((target("avx512f"))) void merge_avx512(const int32_t* a, size_t na, const int32_t* b,
                                                     size_t nb, int32_t* out) {
  size_t n = na + nb;
  if (n <= 16) {
    store_run(out, sort_bitonic(_mm512_min_epi32(load_run(a, na), reversed(load_run(b, nb)))), n);
    return;
  }
  if (n < kSplitMin) {
    merge_state m = start_merge(a, na, b, nb, out);
    finish_merge(&m);
    return;
  }
  size_t i = split_point(a, na, b, nb, n / 2);
  size_t j = n / 2 - i;
  merge_state first = start_merge(a, i, b, j, out);
  merge_state second = start_merge(a + i, na - i, b + j, nb - j, out + n / 2);
  while (more_to_load(first) && more_to_load(second)) {
    merge_step(&first);
    merge_step(&second);
  }
  finish_merge(&first);
  finish_merge(&second);
}

}  // namespace

bool have_merge_wide() { return cpu_has_all(cpu_features(), kMergeWideNeeds); }

void merge_wide(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out) {
  if (have_merge_wide()) {
    merge_avx512(a, na, b, nb, out);
  } else {
    std::merge(a, a + na, b, b + nb, out);
  }
}

WIDE_INTRINSICS_END

#else

bool have_merge_wide() { return false; }

void merge_wide(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out) {
  std::merge(a, a + na, b, b + nb, out);
}

#endif
