// The design of the wide merges, written once for x86_avx2.cpp (8 lanes)
// and x86_avx512.cpp (16).  Each file includes it after defining
// MERGE_STEP (its target attribute, always inlined: a merge's state stays
// in registers from step to step) and a struct of its vector's operations:
//
//   struct lanes {
//     using vec = ...;                   // kWidth int32_t lanes
//     static constexpr size_t kWidth;
//     static constexpr size_t kSplitMin;  // merges shorter run as one chain
//     static vec load_run(const int32_t* p, size_t left);  // INT32_MAX past left
//     static void store_run(int32_t* p, vec v, size_t room);  // min(kWidth, room)
//     static vec sort_bitonic(vec v);    // a bitonic vector put in order
//     static vec reversed(vec v);
//     static vec min(vec x, vec y);
//     static vec max(vec x, vec y);
//   };
//
// Everything here is in an unnamed namespace: each file's copy is its own,
// compiled for its own instruction set.
#pragma once

#if !defined(MERGE_STEP)
#error "merge_network.h needs MERGE_STEP: the including file's target attribute"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels.h"

namespace {

// One merge of the runs a and b into out.  Each run is read as if
// INT32_MAX followed it without end, and the merge writes the first
// na + nb values of the result (equal values cannot be told apart, so the
// values that stand for the end do no harm).  `high` keeps the kWidth
// largest values loaded and not yet written, ascending; each step loads
// the next kWidth of the run whose next value is smaller, merges them with
// `high`, and writes the smaller kWidth.  Every value not yet loaded is
// then at least as large as every value written, so what is written is the
// start of the merged runs; once both runs are loaded, the rest is in
// `high`.
template <typename L>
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
  typename L::vec high;
};

// Loads the first kWidth of each run and writes the smallest kWidth values.
template <typename L>
MERGE_STEP merge_state<L> start_merge(const int32_t* a, size_t na, const int32_t* b, size_t nb,
                                      int32_t* out) {
  typename L::vec x = L::load_run(a, na);
  typename L::vec y = L::reversed(L::load_run(b, nb));
  L::store_run(out, L::sort_bitonic(L::min(x, y)), na + nb);
  return {.a = a,
          .na = na,
          .ia = std::min(na, L::kWidth),
          .b = b,
          .nb = nb,
          .ib = std::min(nb, L::kWidth),
          .out = out,
          .n = na + nb,
          .done = L::kWidth,
          .high = L::sort_bitonic(L::max(x, y))};
}

template <typename L>
MERGE_STEP bool more_to_load(const merge_state<L>& m) {
  return m.ia < m.na || m.ib < m.nb;
}

// Where the next kWidth lanes go.  Past the end of the output nothing is
// stored, and the address stays at its end.
template <typename L>
MERGE_STEP int32_t* next_out(const merge_state<L>& m) {
  return m.out + std::min(m.done, m.n);
}

// One step: the choice of run is made without a branch, as random data
// would mispredict it every other time.
template <typename L>
MERGE_STEP void merge_step(merge_state<L>* m) {
  bool from_a = next_value(m->a, m->ia, m->na) <= next_value(m->b, m->ib, m->nb);
  const int32_t* p = from_a ? m->a + m->ia : m->b + m->ib;
  size_t left = from_a ? m->na - m->ia : m->nb - m->ib;
  size_t taken = std::min(left, L::kWidth);
  m->ia += from_a ? taken : 0;
  m->ib += from_a ? 0 : taken;
  typename L::vec y = L::reversed(L::load_run(p, left));
  L::store_run(next_out(*m), L::sort_bitonic(L::min(m->high, y)),
               m->n > m->done ? m->n - m->done : 0);
  m->high = L::sort_bitonic(L::max(m->high, y));
  m->done += L::kWidth;
}

template <typename L>
MERGE_STEP void finish_merge(merge_state<L>* m) {
  while (more_to_load(*m)) {
    merge_step(m);
  }
  L::store_run(next_out(*m), m->high, m->n > m->done ? m->n - m->done : 0);
}

// Up to kWidth values take one step of the network, and up to twice that
// the first step alone.  A longer merge is cut at the middle of its
// output, and its two halves run step by step side by side, so that their
// chains of dependent steps overlap.
template <typename L>
MERGE_STEP void merge_wide(const int32_t* a, size_t na, const int32_t* b, size_t nb, int32_t* out) {
  size_t n = na + nb;
  if (n <= L::kWidth) {
    L::store_run(out, L::sort_bitonic(L::min(L::load_run(a, na), L::reversed(L::load_run(b, nb)))),
                 n);
    return;
  }
  if (n < L::kSplitMin) {
    merge_state<L> m = start_merge<L>(a, na, b, nb, out);
    finish_merge(&m);
    return;
  }
  size_t i = split_point(a, na, b, nb, n / 2);
  size_t j = n / 2 - i;
  merge_state<L> first = start_merge<L>(a, i, b, j, out);
  merge_state<L> second = start_merge<L>(a + i, na - i, b + j, nb - j, out + n / 2);
  while (more_to_load(first) && more_to_load(second)) {
    merge_step(&first);
    merge_step(&second);
  }
  finish_merge(&first);
  finish_merge(&second);
}

}  // namespace
