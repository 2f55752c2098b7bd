#include "substr_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "byte_masks.h"
#include "mem.h"
#include "seed.h"
#include "substr_index_check.h"

namespace {

using state = substr_index::state;
using shape = substr_index::shape;
constexpr uint32_t kNone = substr_index::kNone;
// Indexes stay below kNone, which marks "none".
constexpr size_t kMaxItems = substr_index::kNone - 1;
constexpr int kInline = substr_index::kInline;
constexpr size_t kPairs = size_t{256} * 256;

// Makes the array *p, held in region r, hold at least `need` elements of
// T; false when the system says no.  The arrays are mapped straight from
// the kernel and grow by remapping: realloc would copy them into fresh
// pages at every doubling (see page faults in mem.h).
template <typename T>
bool grow(region* r, T** p, size_t need) {
  if (need <= r->bytes / sizeof(T)) {
    return true;
  }
  if (need > SIZE_MAX / 2 / sizeof(T)) {
    return false;
  }
  size_t n = std::max({need, r->bytes / sizeof(T) * 2, kPageSize / sizeof(T)});
  if (!region_grow(r, n * sizeof(T))) {
    return false;
  }
  *p = static_cast<T*>(r->p);
  return true;
}

// The three block sizes: lists of 12 and 25 edges (their bytes, then
// their targets) and the table of 256 targets.  Each size is a whole
// number of 64-byte cache lines, and the pools start on page boundaries,
// so a list is one or two cache lines.  A state gets a table from 26
// edges on: with that many, the table costs under 40 bytes an edge, which
// keeps even a de Bruijn sequence over 26 letters (all of whose short
// strings have 26 edges) under 128 bytes per byte of text, and the busy
// states that most lookups pass through get the fastest lookup.
constexpr uint32_t kInlineEdges = substr_index::kInlineEdges;
constexpr uint32_t kLongList = substr_index::kLongList;
constexpr uint32_t kTable = substr_index::kTableOfEdges;
constexpr const uint32_t* kCapacity = substr_index::kClassEdges;
constexpr size_t kTargetsAt[4] = {0, 12, 28, 0};  // 4-byte aligned
constexpr size_t kLongestList = kCapacity[2];
constexpr size_t kBlockBytes[4] = {0, 64, 128, 1024};
static_assert(kLongestList < 32 && kBlockBytes[1] >= 32,
              "a list search reads 32 bytes and finds a byte among fewer than 32");
// The lists' pool counts in units of 8 bytes, the largest scale an x86
// address takes, so that a list's address is one instruction from the
// state's number of it; tables' pool counts in tables.  (The lists' pool
// thus ends at 2^32 - 2 units, 32 GiB, which new_block reports as running
// out of memory.)
constexpr size_t kListUnit = 8;
// A list state's hint: the edge a lookup last took through it, its byte
// in c[0] and its target in to[kHint] (kNone for none).
constexpr int kHint = 2;
constexpr size_t kUnitBytes[4] = {0, kListUnit, kListUnit, kBlockBytes[kTable]};
static_assert(kBlockBytes[1] / kUnitBytes[1] == substr_index::kClassUnits[1] &&
                  kBlockBytes[2] / kUnitBytes[2] == substr_index::kClassUnits[2] &&
                  kBlockBytes[3] / kUnitBytes[3] == substr_index::kClassUnits[3],
              "a block's units as the header states them");
// The lists' targets as targets_at works them out.
static_assert(kTargetsAt[1] == 16 * 1 - 4 && kTargetsAt[2] == 16 * 2 - 4,
              "a list's targets start 4 bytes before its class's 16-byte mark");

// The two meanings to[] has once a state has a block: the number of
// edges in its list, and the block's place in its pool; and a list
// state's hint, in the fields a list leaves free.
inline uint32_t& list_count(state& s) { return s.to[0]; }
inline uint32_t list_count(const state& s) { return s.to[0]; }
inline uint32_t& block_place(state& s) { return s.to[1]; }
inline uint32_t block_place(const state& s) { return s.to[1]; }
inline unsigned char& hint_byte(state& s) { return s.c[0]; }
inline uint32_t& hint_target(state& s) { return s.to[kHint]; }

substr_index::pool& pool_of(substr_index* x, uint32_t cls) {
  return cls == kTable ? x->tables : x->lists;
}
// The freed blocks of size class cls, in its pool.
uint32_t& freed_of(substr_index* x, uint32_t cls) {
  return pool_of(x, cls).freed[cls == kLongList ? 1 : 0];
}

// Gives s the block at place `number` of size class block_class, as
// new_block numbered it.
void attach_block(state* s, unsigned char block_class, uint32_t number) {
  s->block_class = block_class;
  block_place(*s) = number;
}

unsigned char* block(substr_index* x, const state& s) {
  return static_cast<unsigned char*>(pool_of(x, s.block_class).mem.p) +
         size_t{block_place(s)} * kUnitBytes[s.block_class];
}

// What a walk reads of the index besides the states' edges, loaded once
// per lookup so that the loop keeps it in registers.
struct walk_view {
  state* states;  // lookups write a list state's hint (see step)
  unsigned char* lists;
  uint32_t* tables;
  uint64_t* cache;
  uint64_t mult;
};

walk_view view_of(const substr_index* x) {
  return {x->states, static_cast<unsigned char*>(x->lists.mem.p),
          static_cast<uint32_t*>(x->tables.mem.p), x->cache.slots, x->cache.mult};
}

// The edge cache (substr_index.h): 2^10 lines of 8 slots of 8 bytes,
// each slot 0 or kFilled | tag << 32 | target.  The edges of one state
// whose bytes differ only in their low three bits share a line, at the
// slots those bits name, so that a busy state's edges take a few lines
// rather than one each.  The key is thus the state and the byte's top
// five bits, 37 bits: its product with `mult` picks the line with its top
// 10 bits and leaves the other 27 as the tag.
constexpr unsigned kLineBits = 10;
constexpr size_t kCacheSlots = size_t{8} << kLineBits;
constexpr unsigned kKeyBits = 32 + 5;
constexpr uint64_t kKeyMask = (uint64_t{1} << kKeyBits) - 1;
constexpr uint64_t kTagMask = (uint64_t{1} << (kKeyBits - kLineBits)) - 1;
constexpr uint64_t kFilled = uint64_t{1} << 63;

using cache_place = substr_index::cache_place;

#define STEP_INLINE __attribute__((always_inline)) inline
STEP_INLINE cache_place place_of(uint64_t mult, uint32_t p, unsigned char c) {
  uint64_t key = ((uint64_t{p} << 5 | c >> 3) * mult) & kKeyMask;
  return {static_cast<size_t>(key >> (kKeyBits - kLineBits)) << 3 | (c & 7U),
          static_cast<uint32_t>((kFilled | (key & kTagMask) << 32) >> 32)};
}

// Whether a slot holds the edge `at` was worked out for, and what a slot
// that holds it with target `to` contains.
STEP_INLINE bool holds(uint64_t slot, const cache_place& at) {
  return static_cast<uint32_t>(slot >> 32) == at.mark;
}
STEP_INLINE uint64_t cached(const cache_place& at, uint32_t to) {
  return uint64_t{at.mark} << 32 | to;
}

// Records in the edge cache, if it holds the edge labelled c from p, that
// the edge now leads to `to` (a split moved it to a copy of its target).
void recache(substr_index* x, uint32_t p, unsigned char c, uint32_t to) {
  cache_place at = place_of(x->cache.mult, p, c);
  uint64_t& slot = x->cache.slots[at.slot];
  if (holds(slot, at)) {
    slot = cached(at, to);
  }
  state& s = x->states[p];
  if (s.block_class != kInlineEdges && s.block_class != kTable && hint_target(s) != kNone &&
      hint_byte(s) == c) {
    hint_target(s) = to;
  }
}

// A list block's bytes and targets.  Every step of a walk through a list
// state waits for these addresses, so they are worked out from the state
// alone: the block's first unit times 8 bytes, whatever its size, and
// its targets at 12 or 28.
STEP_INLINE unsigned char* list_in(const walk_view& v, const state& s) {
  return v.lists + size_t{block_place(s)} * kListUnit;
}
STEP_INLINE size_t targets_at(const state& s) { return size_t{16} * s.block_class - 4; }
unsigned char* list_bytes(const substr_index* x, const state& s) { return list_in(view_of(x), s); }
uint32_t* list_targets(const substr_index* x, const state& s) {
  return reinterpret_cast<uint32_t*>(list_bytes(x, s) + targets_at(s));
}
// A table block's 256 targets.
STEP_INLINE uint32_t* table_in(const walk_view& v, const state& s) {
  return v.tables + size_t{block_place(s)} * 256;
}
uint32_t* table(const substr_index* x, const state& s) { return table_in(view_of(x), s); }
static_assert(kBlockBytes[kTable] == 256 * sizeof(uint32_t), "a table is 256 targets");
// A lookup goes on from what quad_find says, "no name holds it" included.
static_assert(kQuadNone == kNone, "the four-byte table's none is the index's");

// A block of size class cls for the caller to fill; returns its place in
// the class's pool (its first unit), or kNone when memory runs out.
// Earlier pointers into blocks may move.
uint32_t new_block(substr_index* x, uint32_t cls) {
  substr_index::pool& pool = pool_of(x, cls);
  uint32_t& freed = freed_of(x, cls);
  if (freed != kNone) {
    uint32_t b = freed;
    memcpy(&freed, static_cast<unsigned char*>(pool.mem.p) + size_t{b} * kUnitBytes[cls],
           sizeof freed);
    return b;
  }
  size_t units = kBlockBytes[cls] / kUnitBytes[cls];
  if (pool.used + units > kMaxItems || pool.used + units > SIZE_MAX / kUnitBytes[cls]) {
    return kNone;
  }
  // Doubling cannot wrap: region_grow keeps a region under SIZE_MAX / 4.
  size_t need = (pool.used + units) * kUnitBytes[cls];
  if (need > pool.mem.bytes && !region_grow(&pool.mem, std::max(need, pool.mem.bytes * 2))) {
    return kNone;
  }
  auto b = static_cast<uint32_t>(pool.used);
  pool.used += units;
  return b;
}

// Gives back the block of s, for the next state of its size class.
void free_block(substr_index* x, const state& s) {
  uint32_t& freed = freed_of(x, s.block_class);
  memcpy(block(x, s), &freed, sizeof freed);
  freed = block_place(s);
}

// The search for byte c in the list of n edges whose bytes start at list:
// find_byte is not 0 when the list holds c (at most once: a state has one
// edge per byte), and position(hits) is then where.  The list's bytes are
// compared all at once, with no branch on them or on the list's size: 32
// bytes for either size.  The loads read past the list's bytes into its
// targets and padding, which stay inside the block (64 and 128 bytes), and
// the hits of those bytes, and of free slots, are masked off by the count.
STEP_INLINE uint64_t find_byte(const unsigned char* list, size_t n, unsigned char c) {
  return masks::hits_in(list, n, c);
}
STEP_INLINE size_t position(uint64_t hits) { return masks::hit_position(hits); }

using masks::kept_whole;

// Where p keeps the target of its edge labelled c, or null when it has no
// such edge.
uint32_t* edge_of(substr_index* x, uint32_t p, unsigned char c) {
  state& s = x->states[p];
  switch (s.block_class) {
    case 0:
      for (int k = 0; k < kInline && s.to[k] != kNone; ++k) {
        if (s.c[k] == c) {
          return &s.to[k];
        }
      }
      return nullptr;
    case kTable: {
      uint32_t* slot = table(x, s) + c;
      return *slot != kNone ? slot : nullptr;
    }
    default: {
      uint64_t hits = find_byte(list_bytes(x, s), list_count(s), c);
      return hits != 0 ? list_targets(x, s) + position(hits) : nullptr;
    }
  }
}

// The target of the list state s's edge labelled c, or kNone.
STEP_INLINE uint32_t search_list(const walk_view& v, const state& s, unsigned char c) {
  const unsigned char* list = list_in(v, s);
  // The targets' address is ready while the bytes are compared, and the
  // position found is then the load's index.
  const unsigned char* targets = kept_whole(list + targets_at(s));
  uint64_t hits = find_byte(list, list_count(s), c);
  if (hits == 0) {
    return kNone;
  }
  uint32_t to = 0;
  memcpy(&to, targets + sizeof to * position(hits), sizeof to);
  return to;
}

// The step a lookup takes through the list state s (state p) by c.  The
// state's hint answers when the lookup before through it took this edge
// too: nothing to read beyond the state.  Else the cache's slot, read
// while the state is (the branches before are foreseen), answers alone
// when it holds this edge; else the list, and the edge found becomes the
// hint.
STEP_INLINE uint32_t cached_list_step(const walk_view& v, state& s, uint32_t p, unsigned char c) {
  cache_place at = place_of(v.mult, p, c);
  uint64_t& slot = v.cache[at.slot];
  uint64_t held = slot;
  if (hint_byte(s) == c && hint_target(s) != kNone) {
    return hint_target(s);
  }
  if (holds(held, at)) {
    return static_cast<uint32_t>(held);
  }
  uint32_t to = search_list(v, s, c);
  if (to != kNone) {
    slot = cached(at, to);
    hint_byte(s) = c;
    hint_target(s) = to;
  }
  return to;
}

// The target of p's edge labelled c, or kNone: the step every lookup
// takes at every byte.  Lookups go through the hints and the edge cache
// (kCached); building does not: its walks would only crowd the lookups'
// edges out.
template <bool kCached>
STEP_INLINE uint32_t step(const walk_view& v, uint32_t p, unsigned char c) {
  state& s = v.states[p];
  if (s.block_class == kInlineEdges) {
    // Without branches on the bytes: free slots are at the back and hold
    // kNone, and the front-most match wins.
    uint32_t to = kNone;
    for (int k = kInline - 1; k >= 0; --k) {
      to = s.c[k] == c ? s.to[k] : to;
    }
    return to;
  }
  if (s.block_class == kTable) {
    return table_in(v, s)[c];
  }
  if constexpr (kCached) {
    return cached_list_step(v, s, p, c);
  } else {
    return search_list(v, s, c);
  }
}

uint32_t next_of(const substr_index* x, uint32_t p, unsigned char c) {
  return step<false>(view_of(x), p, c);
}

// The edges of a state that is about to move them, as (byte, target)
// pairs.
struct edge_list {
  unsigned char bytes[kLongestList];
  uint32_t targets[kLongestList];
  size_t n = 0;
};

// Copies the edges of s (which is full: inline or a list) into e.
void gather_edges(const substr_index* x, const state& s, edge_list* e) {
  if (s.block_class == kInlineEdges) {
    std::copy(s.c, s.c + kInline, e->bytes);
    std::copy(s.to, s.to + kInline, e->targets);
    e->n = kInline;
  } else {
    e->n = list_count(s);
    memcpy(e->bytes, list_bytes(x, s), e->n);
    memcpy(e->targets, list_targets(x, s), e->n * sizeof(uint32_t));
  }
}

// Moves p's edges into a block of the next size class up.
bool promote(substr_index* x, uint32_t p) {
  uint32_t cls = x->states[p].block_class + 1U;
  uint32_t number = new_block(x, cls);
  if (number == kNone) {
    return false;
  }
  state& s = x->states[p];
  edge_list e;
  gather_edges(x, s, &e);
  if (s.block_class != kInlineEdges) {
    free_block(x, s);
  }
  if (s.block_class == kInlineEdges) {
    hint_target(s) = kNone;  // the third inline edge's target until now
  }
  attach_block(&s, static_cast<unsigned char>(cls), number);
  if (cls == kTable) {
    uint32_t* t = table(x, s);
    std::fill(t, t + 256, kNone);
    for (size_t k = 0; k < e.n; ++k) {
      t[e.bytes[k]] = e.targets[k];
    }
  } else {
    list_count(s) = static_cast<uint32_t>(e.n);
    memcpy(list_bytes(x, s), e.bytes, e.n);
    memcpy(list_targets(x, s), e.targets, e.n * sizeof(uint32_t));
  }
  return true;
}

// Adds the edge labelled c from p to `to`; p has no such edge yet.
bool add_edge(substr_index* x, uint32_t p, unsigned char c, uint32_t to) {
  state& s = x->states[p];
  if (s.block_class == kInlineEdges) {
    for (int k = 0; k < kInline; ++k) {
      if (s.to[k] == kNone) {
        s.to[k] = to;
        s.c[k] = c;
        return true;
      }
    }
  }
  if (s.block_class != kTable &&
      (s.block_class == kInlineEdges || list_count(s) == kCapacity[s.block_class]) &&
      !promote(x, p)) {
    return false;
  }
  state& t = x->states[p];
  if (t.block_class == kTable) {
    table(x, t)[c] = to;
  } else {
    list_bytes(x, t)[list_count(t)] = c;
    list_targets(x, t)[list_count(t)] = to;
    list_count(t)++;
  }
  return true;
}

// A state with no edges whose suffix link leads to the root.
uint32_t new_state(substr_index* x, uint32_t len) {
  if (x->nstates >= kMaxItems || !grow(&x->state_mem, &x->states, x->nstates + 1) ||
      !grow(&x->shape_mem, &x->shapes, x->nstates + 1)) {
    return kNone;
  }
  auto p = static_cast<uint32_t>(x->nstates++);
  state& s = x->states[p];
  s.block_class = kInlineEdges;
  std::fill(s.to, s.to + kInline, kNone);
  x->shapes[p] = {len, 0};
  return p;
}

// Copies the edges of state `from` to the edgeless state `to`.
bool copy_edges(substr_index* x, uint32_t from, uint32_t to) {
  if (x->states[from].block_class != kInlineEdges) {
    uint32_t cls = x->states[from].block_class;
    uint32_t number = new_block(x, cls);
    if (number == kNone) {
      return false;
    }
    state& d = x->states[to];
    const state& s = x->states[from];
    attach_block(&d, static_cast<unsigned char>(cls), number);
    list_count(d) = list_count(s);  // unused with a table
    memcpy(block(x, d), block(x, s), kBlockBytes[cls]);
    return true;
  }
  std::copy(x->states[from].to, x->states[from].to + kInline, x->states[to].to);
  std::copy(x->states[from].c, x->states[from].c + kInline, x->states[to].c);
  return true;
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
  if (copy == kNone || !copy_edges(x, q, copy)) {
    return kNone;
  }
  x->shapes[copy].link = x->shapes[q].link;
  x->shapes[q].link = copy;
  for (; p != kNone; p = x->shapes[p].link) {
    uint32_t* slot = edge_of(x, p, c);
    if (slot == nullptr || *slot != q) {
      break;
    }
    *slot = copy;
    note_edge(x, p, prev, c, copy);
    recache(x, p, c, copy);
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

// An odd multiplier for the edge cache that no input can foresee
// (splitmix64's finalizer over the system's unforeseeable bits).
uint64_t fresh_multiplier() {
  uint64_t z = unforeseeable_bits() * 0x9E3779B97F4A7C15U;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
  return (z ^ (z >> 31)) | 1;
}

}  // namespace

bool index_init(substr_index* x) {
  *x = substr_index{};
  // The root starts with a table: nearly every byte leaves it.
  if (new_state(x, 0) != 0) {
    return false;
  }
  x->shapes[0].link = kNone;
  uint32_t number = new_block(x, kTable);
  if (number == kNone) {
    return false;
  }
  state& root = x->states[0];
  attach_block(&root, static_cast<unsigned char>(kTable), number);
  std::fill(table(x, root), table(x, root) + 256, kNone);
  if (!grow(&x->pair_mem, &x->pairs, kPairs)) {
    return false;
  }
  std::fill(x->pairs, x->pairs + kPairs, kNone);
  // The cache's slots start empty (fresh pages are zero), and cost memory
  // only as walks fill them.
  if (!grow(&x->cache.mem, &x->cache.slots, kCacheSlots)) {
    return false;
  }
  x->cache.mult = fresh_multiplier();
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
    return table(x, x->states[0])[s[0]] != kNone;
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
  walk_view v = view_of(x);
  for (; k < n && p != kNone; ++k) {
    p = step<true>(v, p, s[k]);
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

uint32_t index_step(substr_index* x, uint32_t p, unsigned char c) {
  return step<true>(view_of(x), p, c);
}

uint32_t index_step_plain(const substr_index* x, uint32_t p, unsigned char c) {
  return next_of(x, p, c);
}

substr_index::cache_place index_cache_place(uint64_t mult, uint32_t p, unsigned char c) {
  return place_of(mult, p, c);
}
