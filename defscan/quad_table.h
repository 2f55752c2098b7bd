// The state each four-byte piece of the names leads to, so that a lookup
// takes its first four bytes in one step (a probe of at most kQuadProbes
// slots).  A piece it dropped is left to the walk.  It does decide one
// answer: a piece it does not hold, with no key dropped from its home
// slot, is in no name, since every four-byte piece of a name is recorded
// (see quad_find).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mem.h"

// Open addressing with linear probing, never more than half full, and a
// probe bound: a key sits in one of the kQuadProbes slots from its home
// slot, or nowhere.  A key whose slots are all taken is dropped, and its
// home slot marked, so that however the input's pieces fall in the hash
// (even all on one slot, as pieces crafted against it can), no insertion
// or lookup reads more than kQuadProbes slots and a mark, the table grows
// only with the keys it holds, and a lookup still knows which keys it can
// answer for: one whose home carries no mark was never dropped.
struct quad_table {
  static constexpr uint64_t kEmpty = UINT64_MAX;  // a free slot
  uint64_t* slots = nullptr;                      // (key << 32 | state), in mem
  region mem;
  // A bit for each slot, set where a key with that home was dropped (a
  // sixty-fourth of the slots' size); in dropped_mem.
  uint64_t* dropped = nullptr;
  region dropped_mem;
  bool any_dropped = false;  // so that lookups read the bits only then
  size_t used = 0;           // slots taken
  size_t mask = 0;           // number of slots - 1; 0 before the first piece
};

// Slots a key may occupy, from its home slot on (128 bytes).
constexpr size_t kQuadProbes = 16;

// What quad_find says of a piece the table does not hold, when a dropped
// key might be that piece: the caller walks instead.  Never a state
// number (those stay below kNone - 1).
constexpr uint32_t kQuadUnknown = UINT32_MAX - 1;
// What quad_find says of a piece no name holds: the index's kNone.
constexpr uint32_t kQuadNone = UINT32_MAX;

// The four bytes at s as one key.
inline uint32_t quad_key(const unsigned char* s) {
  uint32_t key = 0;
  memcpy(&key, s, sizeof key);
  return key;
}

// The home slot of key in a table of mask + 1 slots: the low bits of a
// multiplicative hash, as names share most of their bytes.  A table twice
// as large adds one bit, so it puts the key at the same slot or at that
// slot plus the old size.
inline size_t quad_home(uint32_t key, size_t mask) {
  return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

// Whether bit k of bits is set: for the table's marks.
inline bool quad_marked(const uint64_t* bits, size_t k) {
  return (bits[k / 64] >> (k % 64) & 1) != 0;
}

// The state key leads to; kQuadNone when no name holds it; kQuadUnknown
// when the table cannot tell.  *probes, when given, gets the number of
// slots read.  Inline: every lookup of four bytes or more whose first two
// bytes are in some name comes here.
inline uint32_t quad_find(const quad_table* t, uint32_t key, size_t* probes = nullptr) {
  size_t home = quad_home(key, t->mask);
  size_t k = home;
  size_t probe = 0;
  uint32_t found = kQuadNone;
  while (probe < kQuadProbes) {
    uint64_t e = t->slots[k];
    ++probe;
    if (e == quad_table::kEmpty) {
      break;
    }
    if (e >> 32 == key) {
      found = static_cast<uint32_t>(e);
      break;
    }
    k = (k + 1) & t->mask;
  }
  if (probes != nullptr) {
    *probes = probe;
  }
  if (found == kQuadNone && t->any_dropped && quad_marked(t->dropped, home)) {
    return kQuadUnknown;
  }
  return found;
}

// Records that key now leads to state p (p < kQuadUnknown), making room
// first when the table would pass half full; false when memory runs out
// (the table is then as it was).
bool quad_put(quad_table* t, uint32_t key, uint32_t p);

// Gives back the table's memory; t is left empty.
void quad_free(quad_table* t);
