// Reading decimal numbers exactly as scanf's "%d" does, fast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io.h"
#include "tiers.h"

// Reads the next number from r exactly as the "%d" conversion would: white
// space, an optional sign, then every decimal digit that follows.  Returns
// false at end of input, on a read error, when no digit comes, or when the
// value lies outside the signed 32-bit range (it is never wrapped).  A
// read error anywhere, even one that cuts the digits short, is a failure
// (r->state then says so).  On failure the reader is left at an
// unspecified position.
bool read_int(reader* r, int32_t* v);

// Reads up to n numbers into out, one after another, each exactly as
// read_int would; returns how many it read, fewer than n only where
// read_int would have failed.  `read` is the reader kernel that takes the
// numbers well inside the buffer (tiers.h), one the processor runs.
//
// Worst case: linear in the bytes read.  read_int looks at each byte once
// and stops at the 11th digit of a value too large; a fast scan that
// meets a number it does not settle (a plus sign, a lone minus, more than
// 10 digits after the zeros in front, a value past 32 bits) hands that one
// number to read_int, having classified at most two 64-byte blocks,
// converted at most 8 numbers and looked once at each of its leading
// zeros for it, so every number, however it is written, costs a bounded
// amount beyond its bytes (each byte looked at a bounded number of times).
size_t read_ints(reader* r, int32_t* out, size_t n,
                 read_kernel read = best_kernel(kernel_job::reader).read);
