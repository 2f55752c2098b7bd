#include "substr_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

#include "io.h"

namespace {

using state = substr_index::state;
using edge = substr_index::edge;
constexpr uint32_t kNone = substr_index::kNone;
// Indexes stay below kNone, which marks "none".
constexpr size_t kMaxItems = substr_index::kNone - 1;
// A state gets a table when it reaches this many edges; few do, and they
// hold most of the edges that queries would otherwise walk past.
constexpr uint32_t kDenseDegree = 6;

// The index's arrays are mapped straight from the kernel and grow by
// remapping: realloc would copy them into fresh pages at every doubling,
// and on virtual machines a page fault costs more than the work done on the
// page.  Large arrays are also offered huge pages, as they are read at
// random.
constexpr size_t kPage = 4096;

size_t mapped_bytes(size_t cap, size_t size) {
  return (cap * size + kPage - 1) / kPage * kPage;
}

// Makes *p (capacity *cap) hold at least `need` elements; false when the
// system says no.
template <typename T>
bool grow(T** p, size_t* cap, size_t need) {
  if (need <= *cap) {
    return true;
  }
  size_t n = std::max({need, *cap * 2, kPage / sizeof(T)});
  if (n > SIZE_MAX / 2 / sizeof(T)) {
    return false;
  }
  size_t bytes = mapped_bytes(n, sizeof(T));
  void* q = *p == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                          : mremap(*p, mapped_bytes(*cap, sizeof(T)), bytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) {
    return false;
  }
  if (bytes >= (size_t{4} << 20)) {
    advise_huge_pages(q, bytes);
  }
  *p = static_cast<T*>(q);
  *cap = bytes / sizeof(T);
  return true;
}

template <typename T>
void release(T** p, size_t cap) {
  if (*p != nullptr) {
    munmap(*p, mapped_bytes(cap, sizeof(T)));
  }
  *p = nullptr;
}

uint32_t next_of(const substr_index* x, uint32_t p, unsigned char c) {
  if (x->states[p].dense != kNone) {
    return x->tables[(size_t{x->states[p].dense} << 8) + c];
  }
  for (uint32_t e = x->states[p].head; e != kNone; e = x->edges[e].next) {
    if (x->edges[e].c == c) {
      return x->edges[e].to;
    }
  }
  return kNone;
}

// Points the existing edge of p labelled c at `to`.
void redirect(substr_index* x, uint32_t p, unsigned char c, uint32_t to) {
  if (x->states[p].dense != kNone) {
    x->tables[(size_t{x->states[p].dense} << 8) + c] = to;
  }
  for (uint32_t e = x->states[p].head; e != kNone; e = x->edges[e].next) {
    if (x->edges[e].c == c) {
      x->edges[e].to = to;
      return;
    }
  }
}

// Gives state p a table filled from its edge list.
bool make_dense(substr_index* x, uint32_t p) {
  if (x->ntables >= kMaxItems ||
      !grow(&x->tables, &x->table_cap, (x->ntables + 1) << 8)) {
    return false;
  }
  uint32_t* t = x->tables + (x->ntables << 8);
  for (size_t c = 0; c < 256; ++c) {
    t[c] = kNone;
  }
  for (uint32_t e = x->states[p].head; e != kNone; e = x->edges[e].next) {
    t[x->edges[e].c] = x->edges[e].to;
  }
  x->states[p].dense = static_cast<uint32_t>(x->ntables++);
  return true;
}

bool add_edge(substr_index* x, uint32_t p, unsigned char c, uint32_t to) {
  if (x->nedges >= kMaxItems || !grow(&x->edges, &x->edge_cap, x->nedges + 1)) {
    return false;
  }
  auto e = static_cast<uint32_t>(x->nedges++);
  state& s = x->states[p];
  x->edges[e] = edge{to, s.head, c};
  s.head = e;
  if (s.dense != kNone) {
    x->tables[(size_t{s.dense} << 8) + c] = to;
  } else if (++s.deg >= kDenseDegree) {
    return make_dense(x, p);
  }
  return true;
}

uint32_t new_state(substr_index* x, uint32_t len, uint32_t link) {
  if (x->nstates >= kMaxItems || !grow(&x->states, &x->state_cap, x->nstates + 1)) {
    return kNone;
  }
  auto s = static_cast<uint32_t>(x->nstates++);
  x->states[s] = state{len, link, kNone, kNone, 0};
  return s;
}

// A copy of q with the given length, for when q stands for strings of
// different lengths that must now be told apart.
uint32_t clone_state(substr_index* x, uint32_t q, uint32_t len) {
  uint32_t s = new_state(x, len, x->states[q].link);
  if (s == kNone) {
    return kNone;
  }
  for (uint32_t e = x->states[q].head; e != kNone; e = x->edges[e].next) {
    edge copy = x->edges[e];  // add_edge may move the array
    if (!add_edge(x, s, copy.c, copy.to)) {
      return kNone;
    }
  }
  x->states[q].link = s;
  return s;
}

// Moves every edge labelled c from p and its suffix-link ancestors that
// leads to q over to `to`.
void redirect_chain(substr_index* x, uint32_t p, unsigned char c, uint32_t q, uint32_t to) {
  for (; p != kNone && next_of(x, p, c) == q; p = x->states[p].link) {
    redirect(x, p, c, to);
  }
}

// Extends the string ending in state `last` by c; returns the state of the
// longer string, or kNone when memory runs out.
uint32_t extend(substr_index* x, uint32_t last, unsigned char c) {
  uint32_t len = x->states[last].len + 1;
  uint32_t q = next_of(x, last, c);
  if (q != kNone) {
    // The longer string is already known, as a piece of an earlier one.
    if (x->states[q].len == len) {
      return q;
    }
    uint32_t clone = clone_state(x, q, len);
    if (clone != kNone) {
      redirect_chain(x, last, c, q, clone);
    }
    return clone;
  }
  uint32_t cur = new_state(x, len, 0);
  if (cur == kNone) {
    return kNone;
  }
  uint32_t p = last;
  for (; p != kNone && next_of(x, p, c) == kNone; p = x->states[p].link) {
    if (!add_edge(x, p, c, cur)) {
      return kNone;
    }
  }
  if (p == kNone) {
    return cur;
  }
  q = next_of(x, p, c);
  if (x->states[q].len == x->states[p].len + 1) {
    x->states[cur].link = q;
    return cur;
  }
  uint32_t clone = clone_state(x, q, x->states[p].len + 1);
  if (clone == kNone) {
    return kNone;
  }
  redirect_chain(x, p, c, q, clone);
  x->states[cur].link = clone;
  return cur;
}

}  // namespace

bool index_init(substr_index* x) {
  *x = substr_index{};
  return new_state(x, 0, kNone) == 0 && make_dense(x, 0);
}

void index_free(substr_index* x) {
  release(&x->states, x->state_cap);
  release(&x->edges, x->edge_cap);
  release(&x->tables, x->table_cap);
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
