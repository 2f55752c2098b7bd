#pragma once

#include <cstddef>
#include <cstdint>

// An index of every substring of a growing set of byte strings: a
// generalized suffix automaton built online.  Asking whether a string is a
// piece of some string added so far costs time proportional to its length,
// however many strings were added; adding a string costs amortized time
// proportional to its length.
struct substr_index {
  struct state {
    uint32_t len;    // length of the longest string leading here
    uint32_t link;   // suffix link
    uint32_t head;   // first outgoing edge, or kNone
    uint32_t dense;  // its block of 256 targets in `tables`, or kNone
    uint32_t deg;    // number of outgoing edges
  };
  struct edge {
    uint32_t to;
    uint32_t next;  // next edge of the same state, or kNone
    unsigned char c;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  state* states = nullptr;
  size_t nstates = 0;
  size_t state_cap = 0;
  edge* edges = nullptr;
  size_t nedges = 0;
  size_t edge_cap = 0;
  // States with many edges (the root and other short strings, which
  // nearly every query passes through) also keep their targets in a table
  // indexed by the byte, kNone where there is no edge.
  uint32_t* tables = nullptr;
  size_t ntables = 0;
  size_t table_cap = 0;  // in entries
};

// Sets up an empty index; false when the heap cannot supply it.
bool index_init(substr_index* x);
void index_free(substr_index* x);

// Whether s[0..n) occurs inside some string added so far (n > 0).
bool index_contains(const substr_index* x, const unsigned char* s, size_t n);

// Adds s[0..n) and with it all of its substrings.  A string already inside
// the index is not added again.  Returns false when the heap runs out or
// the index would pass 2^32 - 2 states or edges; the index must then not
// be used further.
bool index_add(substr_index* x, const unsigned char* s, size_t n);
