// The edge store's blocks: the pools that lists and tables are taken
// from and given back to, a state's move from inline edges to a list, to
// a longer list and to a table, the copy of a block for a split, and the
// setting up of the root's table and the edge cache.  The edges' reading
// and the common steps of writing them are in substr_index_edges.h.
#include "substr_index_edges.h"

#include <algorithm>
#include <cstring>

#include "mem.h"
#include "seed.h"

namespace {

using state = substr_index::state;
using block_kind = substr_index::block_kind;
constexpr uint32_t kNone = substr_index::kNone;
constexpr int kInline = substr_index::kInline;
constexpr block_kind kInlineEdges = substr_index::kInlineEdges;
constexpr block_kind kLongList = substr_index::kLongList;
constexpr block_kind kTable = substr_index::kTableOfEdges;
constexpr size_t kLongestList = kBlockFacts[kLongList].edges;

substr_index::pool& pool_of(substr_index* x, block_kind k) {
  return k == kTable ? x->tables : x->lists;
}
// The freed blocks of kind k, in its pool.
uint32_t& freed_of(substr_index* x, block_kind k) {
  return pool_of(x, k).freed[k == kLongList ? 1 : 0];
}

// Gives s the block at place `number` of kind k, as new_block numbered it.
void attach_block(state* s, block_kind k, uint32_t number) {
  s->block_class = k;
  block_place(*s) = number;
}

unsigned char* block(substr_index* x, const state& s) {
  return static_cast<unsigned char*>(pool_of(x, s.block_class).mem.p) +
         size_t{block_place(s)} * facts_of(s.block_class).unit_bytes;
}

// A block of kind k for the caller to fill; returns its place in the
// kind's pool (its first unit), or kNone when memory runs out.  Earlier
// pointers into blocks may move.
uint32_t new_block(substr_index* x, block_kind k) {
  substr_index::pool& pool = pool_of(x, k);
  uint32_t& freed = freed_of(x, k);
  size_t unit = facts_of(k).unit_bytes;
  if (freed != kNone) {
    uint32_t b = freed;
    memcpy(&freed, static_cast<unsigned char*>(pool.mem.p) + size_t{b} * unit, sizeof freed);
    return b;
  }
  size_t units = block_units(k);
  if (pool.used + units > kMaxItems || pool.used + units > SIZE_MAX / unit) {
    return kNone;
  }
  // Doubling cannot wrap: region_grow keeps a region under SIZE_MAX / 4.
  // The room past need is charged only as blocks are taken from it.
  size_t need = (pool.used + units) * unit;
  if (need > pool.mem.bytes ? !region_grow(&pool.mem, need, std::max(need, pool.mem.bytes * 2))
                            : !region_use(&pool.mem, need)) {
    return kNone;
  }
  auto b = static_cast<uint32_t>(pool.used);
  pool.used += units;
  return b;
}

// Gives back the block of s, for the next state of its kind.
void free_block(substr_index* x, const state& s) {
  uint32_t& freed = freed_of(x, s.block_class);
  memcpy(block(x, s), &freed, sizeof freed);
  freed = block_place(s);
}

// The edges of a state that is about to move them, as (byte, target)
// pairs.
struct edge_list {
  unsigned char bytes[kLongestList];
  uint32_t targets[kLongestList];
  size_t n = 0;
};

// Copies the edges of s (which is full: inline or a list) into e.
void gather_edges(substr_index* x, const state& s, edge_list* e) {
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

// An odd multiplier for the edge cache that no input can foresee
// (splitmix64's finalizer over the system's unforeseeable bits).
uint64_t fresh_multiplier() {
  uint64_t z = unforeseeable_bits() * 0x9E3779B97F4A7C15U;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
  return (z ^ (z >> 31)) | 1;
}

}  // namespace

bool edges_init(substr_index* x) {
  uint32_t number = new_block(x, kTable);
  if (number == kNone) {
    return false;
  }
  state& root = x->states[0];
  attach_block(&root, kTable, number);
  std::fill(table(x, root), table(x, root) + 256, kNone);
  // The cache's slots start empty (fresh pages are zero), and cost memory
  // only as walks fill them.
  if (!grow(&x->cache.mem, &x->cache.slots, kCacheSlots)) {
    return false;
  }
  x->cache.mult = fresh_multiplier();
  return true;
}

bool promote(substr_index* x, uint32_t p) {
  block_kind next = facts_of(x->states[p].block_class).next;
  uint32_t number = new_block(x, next);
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
  attach_block(&s, next, number);
  if (next == kTable) {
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

bool copy_block(substr_index* x, const state& from, state* to) {
  block_kind k = from.block_class;
  uint32_t number = new_block(x, k);
  if (number == kNone) {
    return false;
  }
  attach_block(to, k, number);
  list_count(*to) = list_count(from);  // unused with a table
  memcpy(block(x, *to), block(x, from), facts_of(k).bytes);
  return true;
}
