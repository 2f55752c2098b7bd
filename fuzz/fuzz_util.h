// Small helpers for the fuzz targets: inputs as files the real code can
// open, without touching the disk.
#pragma once

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#if defined(_WIN32)
// Windows has no memory-backed files with a name: a temporary file, gone
// once it is closed, stands in, and its name is kept for path_of.
inline std::map<int, std::string>& temporary_names() {
  static std::map<int, std::string> names;
  return names;
}

inline int memory_file(const void* data, size_t n) {
  char dir[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "fz", 0, name) == 0) {
    abort();
  }
  int fd = _open(name, _O_RDWR | _O_BINARY | _O_TEMPORARY);
  if (fd < 0 || _write(fd, data, static_cast<unsigned>(n)) != static_cast<int>(n) ||
      _lseeki64(fd, 0, SEEK_SET) != 0) {
    abort();
  }
  temporary_names()[fd] = name;
  return fd;
}

inline std::string path_of(int fd) { return temporary_names()[fd]; }

inline std::string contents(int fd) {
  std::string s;
  char buf[4096];
  if (_lseeki64(fd, 0, SEEK_SET) != 0) {
    abort();
  }
  for (int got; (got = _read(fd, buf, sizeof buf)) > 0;) {
    s.append(buf, static_cast<size_t>(got));
  }
  return s;
}
#else
// A memory-backed file holding data, positioned at its start; aborts if the
// system cannot make one (that is no finding about our code, but the run
// must not go on silently).
inline int memory_file(const void* data, size_t n) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, n) != static_cast<ssize_t>(n) || lseek(fd, 0, SEEK_SET) != 0) {
    abort();
  }
  return fd;
}

// A name under which open(2) reaches the file behind fd.
inline std::string path_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Everything in the file behind fd.
inline std::string contents(int fd) {
  std::string s;
  char buf[4096];
  off_t at = 0;
  for (ssize_t got; (got = pread(fd, buf, sizeof buf, at)) > 0; at += got) {
    s.append(buf, static_cast<size_t>(got));
  }
  return s;
}
#endif

// The buffer size a fuzz input asks for with its first byte: tiny, so that
// words and numbers straddle refills; just past the 64 bytes that the
// block scanners take at once, so that they meet the buffer's end; or
// roomy.
inline size_t buffer_size_from(uint8_t b) {
  if (b < 128) {
    return 1 + size_t{b} % 8;
  }
  return b < 240 ? 64 + size_t{b} - 128 : 4096;
}
