// The edge store: how the index keeps and reads a state's edges (the
// second group of rules in substr_index.h): what each kind of block holds,
// the meanings a block gives a state's fields, the edge cache's places,
// the step a walk takes, and the writes every step of building makes.
// Shared by the automaton (substr_index.cpp), the moves between blocks
// (substr_index_edges.cpp), and the index's check and test; the programs
// see substr_index.h alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_masks.h"
#include "mem.h"
#include "substr_index.h"

// States and blocks are numbered below kNone, which marks "none".
constexpr size_t kMaxItems = substr_index::kNone - 1;

// Makes the array *p, held in region r, hold at least `need` elements of
// T; false when the system says no.  The arrays are mapped straight from
// the kernel and grow by remapping: realloc would copy them into fresh
// pages at every doubling (see page faults in mem.h).
template <typename T>
bool grow(region* r, T** p, size_t need) {
  if (need <= r->bytes / sizeof(T)) {
    return region_use(r, need * sizeof(T));
  }
  if (need > SIZE_MAX / 2 / sizeof(T)) {
    return false;
  }
  size_t n = std::max({need, r->bytes / sizeof(T) * 2, kPageSize / sizeof(T)});
  // Room to double into, charged only as it is used.
  if (!region_grow(r, need * sizeof(T), n * sizeof(T))) {
    return false;
  }
  *p = static_cast<T*>(r->p);
  return true;
}

// What each block_kind holds and takes.  The three blocks: lists of 12 and
// 25 edges (their bytes, then their targets) and the table of 256 targets.
// Each is a whole number of 64-byte cache lines, and the pools start on
// page boundaries, so a list is one or two cache lines.  A state gets a
// table from 26 edges on: with that many, the table costs under 40 bytes
// an edge, which keeps even a de Bruijn sequence over 26 letters (all of
// whose short strings have 26 edges) under 128 bytes per byte of text, and
// the busy states that most lookups pass through get the fastest lookup.
struct block_facts {
  uint32_t edges;                 // the most edges it holds
  size_t bytes;                   // a block's size (none inline)
  size_t unit_bytes;              // the unit its pool counts in
  size_t targets_at;              // a list's targets, from its block's start
  substr_index::block_kind next;  // the kind a state moves to when full
};
// The lists' pool counts in units of 8 bytes, the largest scale an x86
// address takes, so that a list's address is one instruction from the
// state's number of it; tables' pool counts in tables.  (The lists' pool
// thus ends at 2^32 - 2 units, 32 GiB, which new_block reports as running
// out of memory.)
constexpr size_t kListUnit = 8;
inline constexpr block_facts kBlockFacts[4] = {
    {substr_index::kInline, 0, 0, 0, substr_index::kShortList},
    {12, 64, kListUnit, 12, substr_index::kLongList},
    {25, 128, kListUnit, 28, substr_index::kTableOfEdges},
    {256, 1024, 1024, 0, substr_index::kTableOfEdges},
};
constexpr const block_facts& facts_of(substr_index::block_kind k) { return kBlockFacts[k]; }
// The units of its pool that a block of kind k takes (k not inline).
constexpr size_t block_units(substr_index::block_kind k) {
  return facts_of(k).bytes / facts_of(k).unit_bytes;
}

constexpr bool is_list(substr_index::block_kind k) {
  return k == substr_index::kShortList || k == substr_index::kLongList;
}
// A list's bytes, then its targets, 4-byte aligned, inside its block; and
// the list search reads 32 bytes and finds a byte among fewer than 32.
constexpr bool list_fits(substr_index::block_kind k) {
  const block_facts& f = facts_of(k);
  return f.edges <= f.targets_at && f.targets_at % 4 == 0 &&
         f.targets_at + f.edges * sizeof(uint32_t) <= f.bytes && f.edges < 32 && f.bytes >= 32;
}
static_assert(list_fits(substr_index::kShortList) && list_fits(substr_index::kLongList),
              "a list's bytes and targets fit its block, and its search reads within it");
static_assert(facts_of(substr_index::kTableOfEdges).bytes == 256 * sizeof(uint32_t),
              "a table is 256 targets");
// A lookup goes on from what quad_find says, "no name holds it" included.
static_assert(kQuadNone == substr_index::kNone, "the four-byte table's none is the index's");

// The meanings to[] and c[] take once a state has a block: the number of
// edges in its list, the block's place in its pool; and a list state's
// hint, the edge a lookup last took through it, in the fields a list
// leaves free (its target kNone for none).
inline uint32_t& list_count(substr_index::state& s) { return s.to[0]; }
inline uint32_t list_count(const substr_index::state& s) { return s.to[0]; }
inline uint32_t& block_place(substr_index::state& s) { return s.to[1]; }
inline uint32_t block_place(const substr_index::state& s) { return s.to[1]; }
inline unsigned char& hint_byte(substr_index::state& s) { return s.c[0]; }
inline unsigned char hint_byte(const substr_index::state& s) { return s.c[0]; }
inline uint32_t& hint_target(substr_index::state& s) { return s.to[2]; }
inline uint32_t hint_target(const substr_index::state& s) { return s.to[2]; }

// Makes s a state with no edges.
inline void clear_edges(substr_index::state* s) {
  s->block_class = substr_index::kInlineEdges;
  std::fill(s->to, s->to + substr_index::kInline, substr_index::kNone);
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

#define STEP_INLINE __attribute__((always_inline)) inline
STEP_INLINE substr_index::cache_place place_of(uint64_t mult, uint32_t p, unsigned char c) {
  uint64_t key = ((uint64_t{p} << 5 | c >> 3) * mult) & kKeyMask;
  return {static_cast<size_t>(key >> (kKeyBits - kLineBits)) << 3 | (c & 7U),
          static_cast<uint32_t>((kFilled | (key & kTagMask) << 32) >> 32)};
}

// Whether a slot holds the edge `at` was worked out for, and what a slot
// that holds it with target `to` contains.
STEP_INLINE bool holds(uint64_t slot, const substr_index::cache_place& at) {
  return static_cast<uint32_t>(slot >> 32) == at.mark;
}
STEP_INLINE uint64_t cached(const substr_index::cache_place& at, uint32_t to) {
  return uint64_t{at.mark} << 32 | to;
}

// What a walk reads of the index besides the states' edges, loaded once
// per lookup so that the loop keeps it in registers: the edges alone
// (plain_view, for building and the check), or with the hints and the
// edge cache, which a lookup also writes (lookup_view).
struct plain_view {
  static constexpr bool kCached = false;
  const substr_index::state* states;
  const unsigned char* lists;
  const uint32_t* tables;
};
struct lookup_view {
  static constexpr bool kCached = true;
  substr_index::state* states;  // lookups write a list state's hint
  const unsigned char* lists;
  const uint32_t* tables;
  uint64_t* cache;
  uint64_t mult;
};
inline plain_view plain_view_of(const substr_index* x) {
  return {x->states, static_cast<const unsigned char*>(x->lists.mem.p),
          static_cast<const uint32_t*>(x->tables.mem.p)};
}
inline lookup_view lookup_view_of(substr_index* x) {
  return {x->states, static_cast<const unsigned char*>(x->lists.mem.p),
          static_cast<const uint32_t*>(x->tables.mem.p), x->cache.slots, x->cache.mult};
}

// A list block's bytes and targets.  Every step of a walk through a list
// state waits for these addresses, so they are worked out from the state
// alone: the block's first unit times 8 bytes, whatever its size, and
// where its kind keeps the targets.
STEP_INLINE const unsigned char* list_in(const unsigned char* lists, const substr_index::state& s) {
  return lists + size_t{block_place(s)} * kListUnit;
}
STEP_INLINE size_t targets_at(const substr_index::state& s) {
  return facts_of(s.block_class).targets_at;
}
// A table block's 256 targets.
STEP_INLINE const uint32_t* table_in(const uint32_t* tables, const substr_index::state& s) {
  return tables + size_t{block_place(s)} * 256;
}
// The root's table: it has one from index_init on.
inline const uint32_t* root_table(const substr_index* x) {
  return table_in(static_cast<const uint32_t*>(x->tables.mem.p), x->states[0]);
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

// The target of the list state s's edge labelled c, or kNone.
STEP_INLINE uint32_t search_list(const unsigned char* lists, const substr_index::state& s,
                                 unsigned char c) {
  const unsigned char* list = list_in(lists, s);
  // The targets' address is ready while the bytes are compared, and the
  // position found is then the load's index.
  const unsigned char* targets = masks::kept_whole(list + targets_at(s));
  uint64_t hits = find_byte(list, list_count(s), c);
  if (hits == 0) {
    return substr_index::kNone;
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
STEP_INLINE uint32_t cached_list_step(const lookup_view& v, substr_index::state& s, uint32_t p,
                                      unsigned char c) {
  substr_index::cache_place at = place_of(v.mult, p, c);
  uint64_t& slot = v.cache[at.slot];
  uint64_t held = slot;
  if (hint_byte(s) == c && hint_target(s) != substr_index::kNone) {
    return hint_target(s);
  }
  if (holds(held, at)) {
    return static_cast<uint32_t>(held);
  }
  uint32_t to = search_list(v.lists, s, c);
  if (to != substr_index::kNone) {
    slot = cached(at, to);
    hint_byte(s) = c;
    hint_target(s) = to;
  }
  return to;
}

// The target of p's edge labelled c, or kNone: the step every lookup
// takes at every byte.  Lookups go through the hints and the edge cache
// (a lookup_view); building does not: its walks would only crowd the
// lookups' edges out.
template <typename View>
STEP_INLINE uint32_t step(const View& v, uint32_t p, unsigned char c) {
  auto& s = v.states[p];
  if (s.block_class == substr_index::kInlineEdges) {
    // Without branches on the bytes: free slots are at the back and hold
    // kNone, and the front-most match wins.
    uint32_t to = substr_index::kNone;
    for (int k = substr_index::kInline - 1; k >= 0; --k) {
      to = s.c[k] == c ? s.to[k] : to;
    }
    return to;
  }
  if (s.block_class == substr_index::kTableOfEdges) {
    return table_in(v.tables, s)[c];
  }
  if constexpr (View::kCached) {
    return cached_list_step(v, s, p, c);
  } else {
    return search_list(v.lists, s, c);
  }
}
#undef STEP_INLINE

// The target of p's edge labelled c, or kNone, from the edges alone.
inline uint32_t next_of(const substr_index* x, uint32_t p, unsigned char c) {
  return step(plain_view_of(x), p, c);
}

// What the automaton asks of the edge store.  Those that return false do
// so when memory runs out, and may move the blocks: pointers into them do
// not outlast a call.  Every step of building takes one or two of these,
// so the common cases are here to be inlined; the moves between blocks
// are in substr_index_edges.cpp.

// Gives the root, edgeless, a table of edges, and the index its edge
// cache, empty, with a multiplier no input can foresee.
bool edges_init(substr_index* x);
// Moves p's edges, which fill what they are in (inline or a list), into a
// block of the next kind up.
bool promote(substr_index* x, uint32_t p);
// Gives the edgeless state *to a copy of the block of state `from`.
bool copy_block(substr_index* x, const substr_index::state& from, substr_index::state* to);

// The list state s's bytes and targets, and the table state s's targets,
// to be written.
inline unsigned char* list_bytes(substr_index* x, const substr_index::state& s) {
  return static_cast<unsigned char*>(x->lists.mem.p) + size_t{block_place(s)} * kListUnit;
}
inline uint32_t* list_targets(substr_index* x, const substr_index::state& s) {
  return reinterpret_cast<uint32_t*>(list_bytes(x, s) + targets_at(s));
}
inline uint32_t* table(substr_index* x, const substr_index::state& s) {
  return static_cast<uint32_t*>(x->tables.mem.p) + size_t{block_place(s)} * 256;
}

// Adds the edge labelled c from p to `to`; p has no such edge yet.
inline bool add_edge(substr_index* x, uint32_t p, unsigned char c, uint32_t to) {
  substr_index::state& s = x->states[p];
  if (s.block_class == substr_index::kInlineEdges) {
    for (int k = 0; k < substr_index::kInline; ++k) {
      if (s.to[k] == substr_index::kNone) {
        s.to[k] = to;
        s.c[k] = c;
        return true;
      }
    }
  }
  if (s.block_class != substr_index::kTableOfEdges &&
      (s.block_class == substr_index::kInlineEdges ||
       list_count(s) == facts_of(s.block_class).edges) &&
      !promote(x, p)) {
    return false;
  }
  substr_index::state& t = x->states[p];
  if (t.block_class == substr_index::kTableOfEdges) {
    table(x, t)[c] = to;
  } else {
    list_bytes(x, t)[list_count(t)] = c;
    list_targets(x, t)[list_count(t)] = to;
    list_count(t)++;
  }
  return true;
}

// Copies the edges of state `from` to the edgeless state *to (new
// blocks move the pools only, never the states).
inline bool copy_edges(substr_index* x, const substr_index::state& from, substr_index::state* to) {
  if (from.block_class != substr_index::kInlineEdges) {
    return copy_block(x, from, to);
  }
  std::copy(from.to, from.to + substr_index::kInline, to->to);
  std::copy(from.c, from.c + substr_index::kInline, to->c);
  return true;
}

// Where p keeps the target of its edge labelled c, or null when it has no
// such edge.
inline uint32_t* edge_of(substr_index* x, uint32_t p, unsigned char c) {
  substr_index::state& s = x->states[p];
  switch (s.block_class) {
    case substr_index::kInlineEdges:
      for (int k = 0; k < substr_index::kInline && s.to[k] != substr_index::kNone; ++k) {
        if (s.c[k] == c) {
          return &s.to[k];
        }
      }
      return nullptr;
    case substr_index::kTableOfEdges: {
      uint32_t* slot = table(x, s) + c;
      return *slot != substr_index::kNone ? slot : nullptr;
    }
    case substr_index::kShortList:
    case substr_index::kLongList:
      break;
  }
  uint64_t hits = find_byte(list_bytes(x, s), list_count(s), c);
  return hits != 0 ? list_targets(x, s) + position(hits) : nullptr;
}

// The target an edge leaves and the one it takes instead (a split's
// copy), named at the call: {.from = q, .to = copy}.
struct retarget {
  uint32_t from;
  uint32_t to;
};

// When p's edge labelled c leads to move.from, makes it lead to move.to,
// and with it the cache's slot and p's hint where they hold the edge, and
// returns true; otherwise changes nothing and returns false.
inline bool redirect_edge(substr_index* x, uint32_t p, unsigned char c, retarget move) {
  uint32_t* edge = edge_of(x, p, c);
  if (edge == nullptr || *edge != move.from) {
    return false;
  }
  *edge = move.to;
  substr_index::cache_place at = place_of(x->cache.mult, p, c);
  uint64_t& slot = x->cache.slots[at.slot];
  if (holds(slot, at)) {
    slot = cached(at, move.to);
  }
  substr_index::state& s = x->states[p];
  if (is_list(s.block_class) && hint_target(s) != substr_index::kNone && hint_byte(s) == c) {
    hint_target(s) = move.to;
  }
  return true;
}
