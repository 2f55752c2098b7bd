#pragma once

#include <cstddef>
#include <cstdint>

#include "io.h"

// Status codes of sort_file.
enum sort_status {
  sort_ok = 0,
  sort_open_failed = -1,   // a file cannot be opened, or both name one file
  sort_bad_count = -2,     // the count is missing, not a number, negative or out of range
  sort_no_memory = -3,     // no memory for the list (a region) or a scratch area (the heap)
  sort_bad_value = -4,     // fewer values than the count could be read
  sort_write_failed = -5,  // writing, flushing or closing the output failed
  sort_read_failed = -6,   // reading the input failed
};

// Reads a count and that many integers from the file names.in, sorts them
// and writes them to the file names.out, each followed by one space.  The
// files are read and written through buffers of bufsize bytes.  After any
// failure the output file, if it could be opened, is left empty (a regular
// file: other outputs cannot be taken back).
//
// Process-wide effects, for a caller that runs more than one job: while
// the output is open it is the one the stop handler cuts (stop.h); once a
// job has succeeded after stop_signals_catch, the stopping signals stay
// blocked for the rest of the process (close_pair), so a later job runs
// to its end whatever signal comes; and with glibc the heap is set
// never to give memory back to the system (prepare_heap_for_sort).
sort_status sort_file(file_names names, size_t bufsize = kFileBufferSize);
