#pragma once

#include <cstddef>

#include "io.h"

// Status codes of list_defines.
enum list_status {
  list_ok = 0,
  list_open_failed = -1,   // a file cannot be opened, or both name one file
  list_read_failed = -2,   // reading the input failed
  list_write_failed = -3,  // writing, flushing or closing the output failed
  list_no_memory = -4,     // memory ran out (the index's regions, or the heap)
};

// Reads the file names.in word by word and writes to the file names.out, each
// followed by one space: every word that follows a word containing
// "#define" (a name, which is also remembered), and every other word that
// occurs inside a name remembered before it, unless the word itself
// contains "#define".  The files are read and written through buffers of
// bufsize bytes.  After a failure the output holds only whole listed words
// (each with its space), a beginning of what a successful run would have
// written, or nothing.
//
// Process-wide effects, for a caller that runs more than one job: while
// the output is open it is the one the stop handler cuts (stop.h); once a
// job has succeeded after stop_signals_catch, the stopping signals stay
// blocked for the rest of the process (close_pair), so a later job runs
// to its end whatever signal comes.
list_status list_defines(file_names names, size_t bufsize = kFileBufferSize);
