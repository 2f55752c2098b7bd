// The automaton: its states' lengths and suffix links, extending by a
// byte and splitting a class (the first group of rules in substr_index.h),
// with the pairs and the four-byte table kept beside it; and the lookups.
// How a state's edges are kept is the edge store's (substr_index_edges.h).
#include "substr_index.h"

#include <algorithm>
#include <cstring>

#include "mem.h"
#include "substr_index_edges.h"

namespace {

using shape = substr_index::shape;
constexpr uint32_t kNone = substr_index::kNone;
constexpr size_t kPairs = size_t{256} * 256;

// A state with no edges whose suffix link leads to the root.
uint32_t new_state(substr_index* x, uint32_t len) {
  if (x->nstates >= kMaxItems || !grow(&x->state_mem, &x->states, x->nstates + 1) ||
      !grow(&x->shape_mem, &x->shapes, x->nstates + 1)) {
    return kNone;
  }
  auto p = static_cast<uint32_t>(x->nstates++);
  clear_edges(&x->states[p]);
  x->shapes[p] = {len, 0};
  return p;
}

// Records that the edge labelled c from p now leads to `to`, where p's
// strings end in the byte prev.  p holds the one-byte string prev itself
// exactly when its suffix link is the root; the pair prev, c then leads
// to `to`.  (When an edge out of the root moves to a copy of its target,
// the pairs stay as they are: the copy has the same edges.)
void note_edge(substr_index* x, uint32_t p, int prev, unsigned char c, uint32_t to) {
  if (p != 0 && x->shapes[p].link == 0) {
    x->pairs[static_cast<size_t>(prev) << 8 | c] = to;
  }
}

// Records the state of the four bytes ending at s[k], when they are the
// string of p's class that is four bytes long: p is new, or the copy a
// split just made, and its class holds the suffixes of s[0..k] from
// len(link) + 1 bytes to len bytes.  False when memory runs out.
bool note_quad(substr_index* x, uint32_t p, const unsigned char* s, size_t k) {
  const shape& sh = x->shapes[p];
  if (sh.len < 4 || x->shapes[sh.link].len >= 4) {
    return true;
  }
  return quad_put(&x->quads, quad_key(s + k - 3), p);
}

// The edge labelled c from p leads to a state q that also stands for
// strings longer than p's plus c.  Splits q: the strings up to that length
// move to a copy of q, which the edge from p, and the same edge from p's
// suffix-link ancestors while it led to q, now point at.  The strings of
// p end in the byte prev (-1 when p is the root).  Returns the copy, or
// kNone when memory runs out.
uint32_t split(substr_index* x, uint32_t p, int prev, unsigned char c) {
  uint32_t q = next_of(x, p, c);
  uint32_t copy = new_state(x, x->shapes[p].len + 1);
  if (copy == kNone || !copy_edges(x, x->states[q], &x->states[copy])) {
    return kNone;
  }
  x->shapes[copy].link = x->shapes[q].link;
  x->shapes[q].link = copy;
  for (; p != kNone && redirect_edge(x, p, c, {.from = q, .to = copy}); p = x->shapes[p].link) {
    note_edge(x, p, prev, c, copy);
  }
  return copy;
}

// The byte before s[k], or -1 at the start: the last byte of the strings
// that s[k] extends.
int byte_before(const unsigned char* s, size_t k) { return k == 0 ? -1 : s[k - 1]; }

// The state of s[0..k], where p is a state of a suffix of s[0..k) whose
// edge labelled s[k] leads to q: q itself when the edge is solid, else the
// copy of q that splitting it makes.  kNone when memory runs out.
uint32_t follow_or_split(substr_index* x, uint32_t p, uint32_t q, const unsigned char* s,
                         size_t k) {
  if (x->shapes[q].len == x->shapes[p].len + 1) {
    return q;
  }
  uint32_t copy = split(x, p, byte_before(s, k), s[k]);
  return copy == kNone || !note_quad(x, copy, s, k) ? kNone : copy;
}

// Extends the string s[0..k), which ends in state `last`, by s[k];
// returns the state of the longer string, or kNone when memory runs out.
uint32_t extend(substr_index* x, uint32_t last, const unsigned char* s, size_t k) {
  unsigned char c = s[k];
  uint32_t q = next_of(x, last, c);
  if (q != kNone) {
    // The longer string is already known, as a piece of an earlier one.
    return follow_or_split(x, last, q, s, k);
  }
  uint32_t cur = new_state(x, x->shapes[last].len + 1);
  if (cur == kNone) {
    return kNone;
  }
  uint32_t p = last;
  for (; p != kNone && next_of(x, p, c) == kNone; p = x->shapes[p].link) {
    if (!add_edge(x, p, c, cur)) {
      return kNone;
    }
    note_edge(x, p, byte_before(s, k), c, cur);
  }
  if (p != kNone) {
    uint32_t link = follow_or_split(x, p, next_of(x, p, c), s, k);
    if (link == kNone) {
      return kNone;
    }
    x->shapes[cur].link = link;
  }
  return note_quad(x, cur, s, k) ? cur : kNone;
}

}  // namespace

bool index_init(substr_index* x) {
  *x = substr_index{};
  // The root starts with a table: nearly every byte leaves it.
  if (new_state(x, 0) != 0) {
    return false;
  }
  x->shapes[0].link = kNone;
  if (!edges_init(x) || !grow(&x->pair_mem, &x->pairs, kPairs)) {
    return false;
  }
  std::fill(x->pairs, x->pairs + kPairs, kNone);
  return true;
}

void index_free(substr_index* x) {
  quad_free(&x->quads);
  region_free(&x->pair_mem);
  region_free(&x->shape_mem);
  region_free(&x->state_mem);
  region_free(&x->lists.mem);
  region_free(&x->tables.mem);
  region_free(&x->cache.mem);
  *x = substr_index{};
}

bool index_contains(substr_index* x, const unsigned char* s, size_t n) {
  if (n == 1) {
    return root_table(x)[s[0]] != kNone;
  }
  // The first four bytes, or two, in one step.  The pair table is small
  // enough to stay in the cache, and settles the words whose first two
  // bytes are in no name before the larger table is read.
  uint32_t p = x->pairs[size_t{s[0]} << 8 | s[1]];
  if (p == kNone) {
    return false;
  }
  size_t k = 2;
  if (n >= 4 && x->quads.mask != 0) {
    uint32_t q = quad_find(&x->quads, quad_key(s));
    if (q != kQuadUnknown) {
      p = q;
      k = 4;
    }
  }
  lookup_view v = lookup_view_of(x);
  for (; k < n && p != kNone; ++k) {
    p = step(v, p, s[k]);
  }
  return p != kNone;
}

bool index_add(substr_index* x, const unsigned char* s, size_t n) {
  if (n == 0 || index_contains(x, s, n)) {
    return true;
  }
  if (n > kMaxItems) {
    return false;
  }
  uint32_t last = 0;
  for (size_t k = 0; k < n; ++k) {
    last = extend(x, last, s, k);
    if (last == kNone) {
      return false;
    }
  }
  return true;
}
