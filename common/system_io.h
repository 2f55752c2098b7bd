// What io.cpp needs from the operating system, one implementation per
// system: file_posix.cpp and file_windows.cpp.  standard_streams_setup
// (io.h) lives there too.
#pragma once

#include <cstddef>

#include "io.h"

// One read of up to n bytes from fd, retried when it was only interrupted
// or the descriptor was not ready: the bytes read, 0 at the end of the
// input, or -1 when the read failed.
ptrdiff_t read_some(int fd, void* p, size_t n);
// One write of up to n bytes to fd, retried likewise: the bytes written
// (at least 1 when n is), or -1 when the write failed.
ptrdiff_t write_some(int fd, const void* p, size_t n);

// Opens names.in for reading, then names.out for writing, as open_pair
// (io.h) says, into fds (either may be left -1); what became of the
// output, or open_failed when the input opened but its identity could not
// be learnt (the output is then not touched).  open_pair closes what it
// opened on anything but open_ok.
open_result open_both(file_names names, fd_pair* fds);
// Closes fd; false when the close reports an error (the descriptor is
// gone either way).
bool close_descriptor(int fd);
// A second descriptor on what fd is open on, or -1 when none can be had.
int spare_descriptor(int fd);
