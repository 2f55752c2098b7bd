// What the code uses beyond POSIX and C++, each with a plain fallback.
//
// The fast paths need Linux (mremap, huge-page advice) or glibc (mallopt,
// memrchr), and the memory budget reads Linux's figures.  Building with
// PLAIN_PLATFORM defined (the CMake option of that name) turns every one
// of them off, so that the fallbacks are built and tested on this machine
// too.  It leaves the GCC and Clang builtins
// (__builtin_ctz and kin, __builtin_bswap64, __builtin_cpu_supports) and
// the target attributes of the x86-64 paths on: both compilers the code
// is built with have them everywhere.
#pragma once

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__linux__) && defined(MREMAP_MAYMOVE) && !defined(PLAIN_PLATFORM)
#define HAVE_MREMAP 1
#endif

// Linux's figures of the memory it can give: /proc/meminfo and the
// control groups' files under /sys/fs/cgroup.
#if defined(__linux__) && !defined(PLAIN_PLATFORM)
#define HAVE_LINUX_MEMORY_FIGURES 1
#endif

#if defined(MADV_HUGEPAGE) && !defined(PLAIN_PLATFORM)
#define HAVE_HUGE_PAGE_ADVICE 1
#endif

#if defined(__GLIBC__) && !defined(PLAIN_PLATFORM)
#define HAVE_MALLOPT 1
#define HAVE_MEMRCHR 1
#endif

// v as stored little-endian, or back: the byte order the 8-byte number
// paths are written for.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint64_t little_endian64(uint64_t v) { return __builtin_bswap64(v); }
#else
inline uint64_t little_endian64(uint64_t v) { return v; }
#endif

// The last byte c in p[0..n), or null: memrchr where the C library has it.
#if defined(HAVE_MEMRCHR)
inline const void* last_byte(const void* p, int c, size_t n) { return memrchr(p, c, n); }
#else
inline const void* last_byte(const void* p, int c, size_t n) {
  const auto* s = static_cast<const unsigned char*>(p);
  while (n > 0) {
    if (s[--n] == static_cast<unsigned char>(c)) {
      return s + n;
    }
  }
  return nullptr;
}
#endif

// The longest file name kept, in bytes.  Linux refuses a path of PATH_MAX
// bytes or more (ENAMETOOLONG), so a name cut to PATH_MAX bytes still
// cannot open anything.  Windows opens paths of up to 32,767 UTF-16 units
// (in the long-path form), and no code page a name is typed in spends more
// than 4 bytes on one unit, so a name cut at four times that is still too
// long to open there.
#if defined(_WIN32)
constexpr size_t kNameMax = 4 * 32767;
#else
constexpr size_t kNameMax = PATH_MAX;
#endif
