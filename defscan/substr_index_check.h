// What the tests and the fuzzer ask of the index beyond its use: its steps
// one at a time, where the edge cache keeps an edge, and a check of every
// invariant substr_index.h states.  The check is built for them only
// (substr_index_check.cpp), not into the programs.
#pragma once

#include <cstdint>
#include <string>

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

// "" when x keeps every invariant its header states; otherwise which one
// it breaks first, and where.  It walks the whole index: time in
// proportion to its states times 256.
std::string index_check(const substr_index* x);
