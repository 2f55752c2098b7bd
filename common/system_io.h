// What io.cpp needs from the operating system, one implementation per
// system: file_posix.cpp and file_windows.cpp.  open_pair, close_pair and
// standard_streams_setup (io.h) live there too.
#pragma once

#include <cstddef>

// One read of up to n bytes from fd, retried when it was only interrupted
// or the descriptor was not ready: the bytes read, 0 at the end of the
// input, or -1 when the read failed.
ptrdiff_t read_some(int fd, void* p, size_t n);
// One write of up to n bytes to fd, retried likewise: the bytes written
// (at least 1 when n is), or -1 when the write failed.
ptrdiff_t write_some(int fd, const void* p, size_t n);
