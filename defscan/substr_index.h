#pragma once

#include <cstddef>
#include <cstdint>

#include "mem.h"
#include "quad_table.h"

// An index of every substring of a growing set of byte strings: a
// generalized suffix automaton built online.  Asking whether a string is a
// piece of some string added so far costs time proportional to its length,
// however many strings were added; adding a string costs amortized time
// proportional to its length.
//
// What the automaton keeps true, which the code in substr_index.cpp can be
// checked against (substr_index_check.h says which of these rules its
// checks hold the index to, for the unit tests and the fuzzer):
// - A state stands for a class of pieces: those that end at exactly the
//   same set of places in the added strings.  A class holds suffixes of
//   its longest piece, one of each length from len(link) + 1 to `len`.
//   The root (state 0) holds the empty string alone.
// - The suffix link leads to the class of the longest suffix of those
//   pieces that lies outside the class (it ends at more places); following
//   links from any state thus visits every suffix, by classes, and ends at
//   the root, whose link is kNone.
// - An edge labelled c from p to q means that every piece of p followed by
//   c is a piece of q; a piece is in the index exactly when its bytes, as
//   edges from the root, lead somewhere.
// - The edge is solid when len(q) == len(p) + 1: p's longest piece plus c
//   is q's longest.  Otherwise q also holds longer pieces, which end at
//   fewer places.  When a new string makes p's longest piece plus c end
//   at one more place, the longer pieces do not follow, so q is split: the
//   pieces up to len(p) + 1 move to a copy of q (same edges, q's old link;
//   q's link becomes the copy), and the edges by c that led to q from p and
//   its suffix-link ancestors now lead to the copy.
// - pairs[a << 8 | b] is the state that a then b lead to from the root, or
//   kNone: the two edges, followed in one step.
// - quads holds, for each four-byte piece it has room for, the state its
//   bytes lead to from the root; a piece it holds no entry for is found by
//   the walk.  Which class a piece belongs to changes only when the
//   piece first enters the index (it then belongs to the new state, whose
//   class holds the suffixes of the added string's prefix from
//   len(link) + 1 bytes on) or when it moves to the copy of a split state
//   (whose class is likewise suffixes of that prefix); so after each new
//   state and each copy, the four-byte suffix of the prefix is recorded
//   when the state's class holds a piece of that length.
//
// How a state's edges are stored, which every reader of them relies on
// (substr_index_edges.h reads them, substr_index_edges.cpp writes them):
// - Inline edges fill to[] from the front, and every slot after the last
//   holds kNone (step compares all three slots without a branch).
// - block_class says what to[1] numbers: a list's first 8-byte unit in
//   the lists' pool, or a table in the tables' pool; a list's count in
//   to[0] never passes its kind's capacity (12 or 25), and passes that of
//   the kind before (a state moves up only when full).
// - A filled slot of the edge cache, and a list state's hint, hold their
//   edge's current target: an edge's target changes in one place only
//   (redirect_edge, for split), which updates both too, and edges are
//   never taken away.  A state leaving its inline edges for a list starts
//   with no hint.
// - While a string is added, the byte before position k is -1 only at
//   k == 0, when the state extended is the root: note_edge relies on it,
//   as a pair needs a real first byte.
//
// Why no input costs more than its size (each structure's worst case):
// - Building: the automaton makes at most two states per added byte, and
//   the loops of extend and split walk suffix links that the amortized
//   argument of the construction pays for: linear in the bytes added.
// - Edges: a lookup reads at most the 3 inline slots, or a list state's
//   hint, the cache's slot and 32 bytes of its list (two 16-byte loads
//   with SSE2, four 8-byte words without), or one table slot: a constant,
//   whatever the bytes.  The hint answers from the state itself whenever
//   the lookup before through that state took the same edge, however many
//   list states there are; the cache, of fixed size, helps where their
//   edges are few.  A state is promoted at most three times (inline, 12,
//   25, table), each move copying at most 25 edges or clearing 256 slots,
//   and a split copies one block of at most 1 KiB: a constant per state.
// - Blocks: freed ones are kept on a list per size and taken back first,
//   each push and pop one step.
// - pairs is indexed directly by the two bytes: one read, no probe.
// - quads probes at most kQuadProbes slots (quad_table.h), for keys that
//   all share one home slot too.
// - The edge cache reads one slot a step and writes at most one, and is
//   keyed per index by a multiplier no input can foresee (see cache).
// - Every array grows by doubling (grow, new_block), so each element is
//   moved a constant number of times on average; remapping moves none.
struct substr_index {
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr int kInline = 3;
  // A state's edges: all that a lookup reads, so 16 bytes, four states to
  // a cache line.  Up to kInline edges are kept in the state itself.  A
  // state with more edges moves them all into a block of its own, of the
  // smallest of three sizes that holds them: a list of up to 12 or up to 25
  // bytes and targets, or a table of 256 targets indexed by the byte (the
  // root and other short strings, which nearly every query passes
  // through).  Memory thus stays in proportion to the number of edges,
  // which a suffix automaton keeps below three per byte of text.
  // What a state keeps its edges in: its block_class.  What each kind
  // holds and takes is in substr_index_edges.h (block_facts).
  enum block_kind : unsigned char {
    kInlineEdges = 0,
    kShortList = 1,  // up to 12 edges
    kLongList = 2,   // up to 25
    kTableOfEdges = 3,
  };
  struct alignas(16) state {
    uint32_t to[kInline];      // inline edges, filled from the front, kNone
                               // marking a free slot; with a block, to[0]
                               // is the number of edges in a list and
                               // to[1] the block's place in its pool, and
                               // a list's to[2] and c[0] hold its hint:
                               // the edge a lookup last took through it
                               // (to[2] kNone for none); list_count,
                               // block_place, hint_byte and hint_target
                               // (substr_index_edges.h) name them
    unsigned char c[kInline];  // inline edges' bytes
    block_kind block_class;    // inline, or the block's size class
  };
  static_assert(sizeof(state) == 16, "a state's edges fill a quarter of a cache line");
  // What only building the index reads, kept apart from the edges.
  struct shape {
    uint32_t len;   // length of the longest string leading here
    uint32_t link;  // suffix link
  };

  // Blocks, and a list of the freed ones of each size (a state that
  // outgrows its block leaves it for the next one of that size).  Both
  // sizes of list share one pool, counted in 8-byte units, so that a
  // list's address is the same sum whatever its size; tables have their
  // own.
  struct pool {
    region mem;
    size_t used = 0;                     // units handed out, freed blocks included
    uint32_t freed[2] = {kNone, kNone};  // first freed block of each list
                                         // size (tables: freed[0]); each
                                         // holds the next
  };

  state* states = nullptr;  // in state_mem
  shape* shapes = nullptr;  // in shape_mem, one for each state
  size_t nstates = 0;
  region state_mem;
  region shape_mem;
  pool lists;   // lists of 12 edges (8 units) and of 25 (16)
  pool tables;  // tables, one unit each
  // The state each two-byte string leads to from the root, or kNone, so
  // that a lookup takes its first two bytes in one step.  Kept up to date
  // as edges out of the root's children change.
  uint32_t* pairs = nullptr;  // in pair_mem
  region pair_mem;
  // The state each four-byte piece leads to from the root, where the
  // table holds it (quad_table.h).  No slots until the first piece of
  // four bytes.
  quad_table quads;
  // Edges of list states that lookups have taken, (state, byte) ->
  // target, so that the next lookup through one reads a single slot,
  // found from the state's number and the byte alone, instead of the
  // state, its list and the target one after another.  64 KiB: 2^10
  // lines of 8 slots; a slot keeps the last edge that came to it, and
  // edges that are missing are not kept.  The line is picked by the top
  // bits of (state << 5 | byte >> 3) times `mult` modulo 2^37, a
  // bijection, whose other 27 bits the slot keeps to tell its edge, at the
  // slot named by the byte's low three bits: an answer from the cache is
  // the edge's own target, however keys collide, and a busy state's edges
  // share a few lines.  `mult` is odd and drawn anew for every index from
  // bits no input can foresee (seed.h), so no file can aim collisions at
  // given slots (a file with more list edges than slots still has
  // collisions, as any would); at worst every step misses, and costs the
  // list's search and one load more.
  // Where the edge cache keeps an edge (its slot's index), and the top
  // half that slot holds then (the mark).
  struct cache_place {
    size_t slot;
    uint32_t mark;
  };
  struct edge_cache {
    uint64_t* slots = nullptr;  // in mem; 0 is an empty slot
    region mem;
    uint64_t mult = 1;
  };
  edge_cache cache;
};

// Sets up an empty index; false when the system cannot supply it (x may
// then hold part of it, for index_free).
bool index_init(substr_index* x);
// Gives back all of the index's memory, whatever state it is in (also
// after a failed index_init or index_add); x is left empty.
void index_free(substr_index* x);

// Whether s[0..n) occurs inside some string added so far (n > 0).  The
// walk keeps the edge cache and the list states' hints up to date, so no
// two calls on one index may run at once.
bool index_contains(substr_index* x, const unsigned char* s, size_t n);

// Adds s[0..n) and with it all of its substrings; n may be 0, which adds
// nothing.  A string already inside the index is not added again.  Returns false when memory
// runs out (a region cannot grow: the system or the memory budget refuses it) or the index would
// pass 2^32 - 2 states (or its lists 32 GiB); the index must then not be used further.
bool index_add(substr_index* x, const unsigned char* s, size_t n);
