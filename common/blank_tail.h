// The part of cutting an output back that is the same on every system: a
// file that refuses to shrink has its tail blanked (stop.h's cut_output).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The bytes of a file from `from` up to `to`.
struct file_span {
  uint64_t from;
  uint64_t to;
};

// Overwrites the bytes of `tail` with blanks, 8 KiB at a time, each
// through put(blanks, n, at), which writes n bytes at offset `at` and
// returns how many it wrote, 0 or less when nothing more can be done.
// Safe in a signal handler when put is.
template <typename Put>
void blank_tail(file_span tail, Put put) {
  char blanks[8192];
  memset(blanks, ' ', sizeof blanks);
  for (uint64_t at = tail.from; at < tail.to;) {
    auto n = static_cast<size_t>(std::min<uint64_t>(tail.to - at, sizeof blanks));
    int64_t wrote = put(blanks, n, at);
    if (wrote <= 0) {
      return;  // nothing better is left to do
    }
    at += static_cast<uint64_t>(wrote);
  }
}
