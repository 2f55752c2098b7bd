// What the tests and the fuzzer ask of the index beyond its use: its steps
// one at a time, where the edge cache keeps an edge, and two checks of the
// rules substr_index.h states.  Built for them only (substr_index_check.cpp),
// not into the programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "substr_index.h"

// The target of state p's edge labelled c, or kNone: as a walk takes it
// (through the hint and the edge cache, for a list state, which it updates
// as a lookup does), and from the edges alone.  The tests hold the one to
// the other.
uint32_t index_step(substr_index* x, uint32_t p, unsigned char c);
uint32_t index_step_plain(const substr_index* x, uint32_t p, unsigned char c);

// Where the edge cache keeps the edge labelled c out of p under multiplier
// mult: the place a walk reads.
substr_index::cache_place index_cache_place(uint64_t mult, uint32_t p, unsigned char c);

// "" when x keeps the rules below, which need nothing but the index;
// otherwise which one it breaks first, and where.  They are: the root's
// length, link and table; every state's storage (inline slots filled from
// the front with distinct bytes; a known block_kind; a block inside its
// pool; a list's count filling its kind and no smaller one, its bytes
// distinct, its hint the edge's current target); every suffix link to a
// state of shorter strings and every edge to one of longer; every cache
// slot that names an edge of a state holding that edge's target, and the
// cache's multiplier odd; every pair the state its two bytes walk to; every
// entry of the four-byte table the state its piece walks to, and every
// four-byte piece of the index in that table or marked as dropped.  It
// does not tell whether the states are the classes of pieces the strings
// make, which needs the strings (index_check_classes), nor what holds only
// while a string is added (the byte before it).  It walks the whole index:
// time in proportion to its states times 256.
std::string index_check(const substr_index* x);

// For an index that index_check passes: "" when its states are exactly the
// classes of the pieces of `taken`, the strings it took, in order (those
// index_add was given while they were not yet inside it); otherwise which
// rule it breaks first, and where.  Each piece leads from the root to a
// state, and pieces lead to the same state exactly when they end at the
// same places (a taken string and an offset); every state but the root
// holds some piece, one of each length from len(link) + 1 to len; its
// suffix link is the state of its longest piece's suffix of len(link)
// bytes; and a state has an edge by a byte only where its pieces go on
// with that byte, so no other string leads anywhere.  It lists every piece
// with the places it ends at: for small indexes (time and memory grow
// with the cube of the strings' length).
std::string index_check_classes(const substr_index* x, const std::vector<std::string>& taken);
