// What the tests ask of the scan beyond its use: its two ways of finding
// where the directive starts in a 64-byte block, which the scan chooses
// between by the byte masks (byte_masks.h's kMaskSearchPays), so that a
// test can hold them to each other on every build.
#pragma once

#include <cstdint>

// Where "#define" starts among the 64 bytes at p, whose '#' bytes are
// `hash` (a bit for each); a start from which it would run past the 64
// bytes is not marked.  By masks of the block for each of its bytes in
// turn, or by masks while many starts are left and then a compare at each.
uint64_t starts_by_masks(const unsigned char* p, uint64_t hash);
uint64_t starts_by_bytes(const unsigned char* p, uint64_t hash);
