#include "substr_index.h"

#include <algorithm>
#include <cstdlib>

#include "mem.h"

namespace {

using state = substr_index::state;
constexpr uint32_t kNone = substr_index::kNone;
// Indexes stay below kNone, which marks "none".
constexpr size_t kMaxItems = substr_index::kNone - 1;
constexpr int kInline = substr_index::kInline;

// Makes the array *p, held in region r, hold at least `need` elements of
// T; false when the system says no.  The arrays are mapped straight from
// the kernel and grow by remapping: realloc would copy them into fresh
// pages at every doubling, and on virtual machines a page fault costs more
// than the work done on the page.
template <typename T>
bool grow(region* r, T** p, size_t need) {
  if (need <= r->bytes / sizeof(T)) {
    return true;
  }
  if (need > SIZE_MAX / 2 / sizeof(T)) {
    return false;
  }
  size_t n = std::max({need, r->bytes / sizeof(T) * 2, size_t{4096} / sizeof(T)});
  if (!region_grow(r, n * sizeof(T))) {
    return false;
  }
  *p = static_cast<T*>(r->p);
  return true;
}

uint32_t* table_of(const substr_index* x, uint32_t p) {
  return x->tables + (size_t{x->states[p].dense} << 8);
}

// Where p keeps the target of its edge labelled c, or null when it has no
// such edge.
uint32_t* edge_of(const substr_index* x, uint32_t p, unsigned char c) {
  state& s = x->states[p];
  if (s.dense != kNone) {
    uint32_t* slot = table_of(x, p) + c;
    return *slot != kNone ? slot : nullptr;
  }
  for (int k = 0; k < kInline && s.to[k] != kNone; ++k) {
    if (s.c[k] == c) {
      return &s.to[k];
    }
  }
  return nullptr;
}

uint32_t next_of(const substr_index* x, uint32_t p, unsigned char c) {
  const uint32_t* slot = edge_of(x, p, c);
  return slot != nullptr ? *slot : kNone;
}

// A fresh table for p, with no edges.
uint32_t* new_table(substr_index* x, uint32_t p) {
  if (x->ntables >= kMaxItems || !grow(&x->table_mem, &x->tables, (x->ntables + 1) << 8)) {
    return nullptr;
  }
  x->states[p].dense = static_cast<uint32_t>(x->ntables++);
  uint32_t* t = table_of(x, p);
  std::fill(t, t + 256, kNone);
  return t;
}

bool add_edge(substr_index* x, uint32_t p, unsigned char c, uint32_t to) {
  state& s = x->states[p];
  if (s.dense == kNone) {
    for (int k = 0; k < kInline; ++k) {
      if (s.to[k] == kNone) {
        s.to[k] = to;
        s.c[k] = c;
        return true;
      }
    }
    // The inline slots are full: move them into a table.
    uint32_t* t = new_table(x, p);
    if (t == nullptr) {
      return false;
    }
    for (int k = 0; k < kInline; ++k) {
      t[s.c[k]] = s.to[k];
    }
  }
  table_of(x, p)[c] = to;
  return true;
}

// A state with no edges whose suffix link leads to the root.
uint32_t new_state(substr_index* x, uint32_t len) {
  if (x->nstates >= kMaxItems || !grow(&x->state_mem, &x->states, x->nstates + 1)) {
    return kNone;
  }
  auto p = static_cast<uint32_t>(x->nstates++);
  state& s = x->states[p];
  s.len = len;
  s.link = 0;
  s.dense = kNone;
  std::fill(s.to, s.to + kInline, kNone);
  return p;
}

// Copies the edges of state `from` to the edgeless state `to`.
bool copy_edges(substr_index* x, uint32_t from, uint32_t to) {
  if (x->states[from].dense != kNone) {
    uint32_t* t = new_table(x, to);
    if (t == nullptr) {
      return false;
    }
    std::copy(table_of(x, from), table_of(x, from) + 256, t);
    return true;
  }
  std::copy(x->states[from].to, x->states[from].to + kInline, x->states[to].to);
  std::copy(x->states[from].c, x->states[from].c + kInline, x->states[to].c);
  return true;
}

// The edge labelled c from p leads to a state q that also stands for
// strings longer than p's plus c.  Splits q: the strings up to that length
// move to a copy of q, which the edge from p, and the same edge from p's
// suffix-link ancestors while it led to q, now point at.  Returns the copy,
// or kNone when memory runs out.
uint32_t split(substr_index* x, uint32_t p, unsigned char c) {
  uint32_t q = next_of(x, p, c);
  uint32_t copy = new_state(x, x->states[p].len + 1);
  if (copy == kNone || !copy_edges(x, q, copy)) {
    return kNone;
  }
  x->states[copy].link = x->states[q].link;
  x->states[q].link = copy;
  for (; p != kNone; p = x->states[p].link) {
    uint32_t* slot = edge_of(x, p, c);
    if (slot == nullptr || *slot != q) {
      break;
    }
    *slot = copy;
  }
  return copy;
}

// Extends the string ending in state `last` by c; returns the state of the
// longer string, or kNone when memory runs out.
uint32_t extend(substr_index* x, uint32_t last, unsigned char c) {
  uint32_t len = x->states[last].len + 1;
  uint32_t q = next_of(x, last, c);
  if (q != kNone) {
    // The longer string is already known, as a piece of an earlier one.
    return x->states[q].len == len ? q : split(x, last, c);
  }
  uint32_t cur = new_state(x, len);
  if (cur == kNone) {
    return kNone;
  }
  uint32_t p = last;
  for (; p != kNone && next_of(x, p, c) == kNone; p = x->states[p].link) {
    if (!add_edge(x, p, c, cur)) {
      return kNone;
    }
  }
  if (p != kNone) {
    q = next_of(x, p, c);
    uint32_t link = x->states[q].len == x->states[p].len + 1 ? q : split(x, p, c);
    if (link == kNone) {
      return kNone;
    }
    x->states[cur].link = link;
  }
  return cur;
}

}  // namespace

bool index_init(substr_index* x) {
  *x = substr_index{};
  // The root starts with a table: nearly every byte leaves it.
  if (new_state(x, 0) != 0) {
    return false;
  }
  x->states[0].link = kNone;
  return new_table(x, 0) != nullptr;
}

void index_free(substr_index* x) {
  region_free(&x->state_mem);
  region_free(&x->table_mem);
  *x = substr_index{};
}

bool index_contains(const substr_index* x, const unsigned char* s, size_t n) {
  uint32_t p = 0;
  for (size_t k = 0; k < n && p != kNone; ++k) {
    p = next_of(x, p, s[k]);
  }
  return p != kNone;
}

bool index_add(substr_index* x, const unsigned char* s, size_t n) {
  if (index_contains(x, s, n)) {
    return true;
  }
  if (n > kMaxItems) {
    return false;
  }
  uint32_t last = 0;
  for (size_t k = 0; k < n; ++k) {
    last = extend(x, last, s[k]);
    if (last == kNone) {
      return false;
    }
  }
  return true;
}
