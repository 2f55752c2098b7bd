// The scalar merges merge_sort_range runs, one value at a time: the two
// smallest by minimums and maximums, the others branch-free with the next
// element of each run loaded ahead.  They are here, inline, so that the
// sort inlines each where it calls it and the tests can hold each to
// std::merge directly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The end of a merge, where a run may hold a single element: the plain
// loop, then what is left of the left run.
inline int32_t* merge_tail(const int32_t* i, const int32_t* left_end, const int32_t* j,
                           const int32_t* right_end, int32_t* out) {
  while (i < left_end && j < right_end) {
    bool right = *j < *i;
    *out++ = right ? *j : *i;
    i += !right;
    j += right;
  }
  auto rest = static_cast<size_t>(left_end - i);
  memcpy(out, i, rest * sizeof(int32_t));
  return out + rest;
}

// Merges the sorted runs [i, left_end) and [left_end, right_end) into out,
// equal values left first, until one run is used up; copies what is left
// of the left run and returns the end of what was written.  What is left
// of the right run is not copied: it already sits at the end of the range.
inline int32_t* merge_into(const int32_t* i, const int32_t* left_end, const int32_t* right_end,
                           int32_t* out) {
  const int32_t* j = left_end;
  // Branch-free, and the next element of each run is loaded before the
  // comparison that decides which one is needed, so a load's latency does
  // not sit on the loop's critical path.  Each step uses up one element of
  // one run, so with both runs holding more than `steps` elements the inner
  // loop needs no bounds checks: its only branch is the counter's.
  for (;;) {
    auto steps = std::min(left_end - i, right_end - j) - 1;
    if (steps < 1) {
      break;
    }
    int32_t x = *i;
    int32_t y = *j;
    for (; steps > 0; --steps) {
      int32_t x_next = i[1];
      int32_t y_next = j[1];
      bool right = y < x;
      *out++ = right ? y : x;
      i += !right;
      j += right;
      x = right ? x : x_next;
      y = right ? y_next : y;
    }
  }
  return merge_tail(i, left_end, j, right_end, out);
}

struct cursors {
  const int32_t* left;   // into the left run
  const int32_t* right;  // into the right run
  int32_t x;             // *left, loaded ahead
  int32_t y;             // *right, loaded ahead
};

// The smaller of the two front values, equal values the left one first;
// moves past it.
inline int32_t take_front(cursors* c) {
  int32_t x_next = c->left[1];
  int32_t y_next = c->right[1];
  bool right = c->y < c->x;
  int32_t v = right ? c->y : c->x;
  c->left += right ? 0 : 1;
  c->right += right ? 1 : 0;
  c->x = right ? c->x : x_next;
  c->y = right ? y_next : c->y;
  return v;
}

// The larger of the two back values, equal values the right one last;
// moves before it.
inline int32_t take_back(cursors* c) {
  int32_t x_next = c->left[-1];
  int32_t y_next = c->right[-1];
  bool left = c->x > c->y;
  int32_t v = left ? c->x : c->y;
  c->left -= left ? 1 : 0;
  c->right -= left ? 0 : 1;
  c->x = left ? x_next : c->x;
  c->y = left ? c->y : y_next;
  return v;
}

// A range of n elements whose first `left` form the left run.
struct halves {
  const int32_t* lo;
  size_t left;
  size_t n;
};

// Merges the sorted runs [lo, lo + left) and [lo + left, lo + n) of h, where the
// left run is as long as the right one or one longer, into out (n
// elements), from both ends at once: the front takes the smallest
// remaining value, the back the largest, so that two dependency chains
// overlap.  After n / 2 steps at each end no run can have been overrun,
// since each end has taken fewer elements than either run holds; for odd n
// the one element left is whichever the front's left cursor has not passed.
//
// As in merge_into, the element after each cursor is loaded before the
// comparison that decides whether it is needed.  In all steps but the
// last those loads stay inside the range: an end that has taken t < n/2 - 1
// elements has at least two left in each run.
inline void merge_halves(halves h, int32_t* out) {
  if (h.n < 2) {
    *out = *h.lo;  // a whole list of one element: nothing to merge
    return;
  }
  const int32_t* mid = h.lo + h.left;
  cursors front{h.lo, mid, *h.lo, *mid};
  cursors back{mid - 1, h.lo + h.n - 1, mid[-1], h.lo[h.n - 1]};
  int32_t* front_out = out;
  int32_t* back_out = out + h.n - 1;
  for (size_t steps = h.n / 2 - 1; steps > 0; --steps) {
    *front_out++ = take_front(&front);
    *back_out-- = take_back(&back);
  }
  // The last step at each end without loading ahead.
  bool right = front.y < front.x;
  *front_out++ = right ? *front.right++ : *front.left++;
  bool left = back.x > back.y;
  *back_out = left ? *back.left-- : *back.right--;
  if (h.n % 2 == 1) {
    *front_out = *(front.left <= back.left ? front.left : front.right);
  }
}

// The merges of the lowest divisions, over a third of all merges: a part
// of two elements with a part of one or of two, p[0..3) or p[0..4), into
// out by minimums and maximums, with no loop and no branch.  The median of
// a <= b and c is max(a, min(b, c)); of a <= b and c <= d, the middle two
// are the smaller and the larger of max(a, c) and min(b, d).
inline void merge_two_and_one(const int32_t* p, int32_t* out) {
  int32_t a = p[0];
  int32_t b = p[1];
  int32_t c = p[2];
  out[0] = std::min(a, c);
  out[1] = std::max(a, std::min(b, c));
  out[2] = std::max(b, c);
}

inline void merge_two_and_two(const int32_t* p, int32_t* out) {
  int32_t a = p[0];
  int32_t b = p[1];
  int32_t c = p[2];
  int32_t d = p[3];
  int32_t inner_lo = std::max(a, c);
  int32_t inner_hi = std::min(b, d);
  out[0] = std::min(a, c);
  out[1] = std::min(inner_lo, inner_hi);
  out[2] = std::max(inner_lo, inner_hi);
  out[3] = std::max(b, d);
}
