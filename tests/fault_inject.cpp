// A preloaded library that makes one chosen call of a program fail, for
// tests that check how the program takes each failure.  It is set up from
// the environment:
//
//   FAULT_CALL     read, write, close, fstat, ftruncate, fcntl, poll, malloc,
//                  realloc, mmap, mremap or open (with FAULT_LINK); of fcntl only F_DUPFD_CLOEXEC
//                  counts, the other commands pass through; poll also
//                  stands for the fortified __poll_chk
//   FAULT_FILE     for read, write, close, fstat, ftruncate and fcntl: only calls
//                  on descriptors open on this file (an absolute path) count;
//                  "fd:N" names descriptor N itself; for poll, a call that
//                  waits for such a descriptor (among others or alone)
//   FAULT_NTH      the counted call to fail, from 1; 0 only counts
//   FAULT_ERRNO    the errno it fails with; "short" instead lets a read or
//                  write through with at most half of its count (at least 1),
//                  "one-short" with all of it but the last byte;
//                  "SIGINT", "SIGTERM" or "SIGHUP" lets the call (any but
//                  fstat, realloc, mmap and mremap) through and then sends
//                  the program that signal; "SIGINT+SIGTERM"
//                  sends both back to back, held until both are pending, so
//                  that SIGTERM comes while the handler of SIGINT runs
//   FAULT_COUNT    a file to which the number of counted calls is written
//                  when the program ends
//   FAULT_WRITTEN  for write: a file to which, at the chosen call, the bytes
//                  that the counted calls before it passed through, and
//                  those with it, are written ("before through"); written at
//                  once, as the program may die of the signal that follows
//   FAULT_LINK     for open: at the chosen open of the path FAULT_FILE, that
//                  name is first made a hard link to this file, as if another
//                  process had swapped it in after the program looked
//   FAULT_UNREADY  when set, the first read of the FAULT_FILE descriptor
//                  fails with EAGAIN, as on a non-blocking descriptor whose
//                  data has not come yet: the program has to wait (poll)
//
// It calls nothing that allocates, so that it may stand in for malloc.
//
// Built without 64-bit file offsets, so that every call keeps its own
// name: the programs, built with them, call fstat64, ftruncate64, fcntl64
// and mmap64 (glibc names them so on 64-bit systems too), and this library
// stands in front of those too, each passing on to the call of the same
// name.
#undef _FILE_OFFSET_BITS
// Nor fortified: the fortified headers define read inline, where this
// library defines it for real.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct config {
  bool ready = false;
  char call[16] = "";
  char file[4096] = "";
  long nth = 0;
  int err = 0;  // 0 with short_count: shorten instead
  bool short_count = false;
  bool one_short = false;  // with short_count: all but the last byte, not half
  int signal = 0;          // with a signal: let the call through, then send it
  int second_signal = 0;   // sent right after signal, both held until then
  char count_file[4096] = "";
  char written_file[4096] = "";
  char link_to[4096] = "";
  bool unready = false;  // the first read of the target finds nothing yet
};

config cfg;
std::atomic<long> seen{0};

void copy_env(const char* name, char* to, size_t size) {
  const char* v = getenv(name);
  if (v != nullptr && strlen(v) < size) {
    strcpy(to, v);
  }
}

int errno_named(const char* v) {
  struct {
    const char* name;
    int value;
  } const names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},
                     {"ENOMEM", ENOMEM}, {"EFAULT", EFAULT}, {"EFBIG", EFBIG},
                     {"EAGAIN", EAGAIN}, {"EMFILE", EMFILE}};
  for (const auto& n : names) {
    if (strcmp(v, n.name) == 0) {
      return n.value;
    }
  }
  return EIO;
}

// The signal or signals that FAULT_ERRNO (v) names, if any.
void signals_named(const char* v) {
  const struct {
    const char* name;
    int first;
    int second;
  } signals[] = {{"SIGINT", SIGINT, 0},
                 {"SIGTERM", SIGTERM, 0},
                 {"SIGHUP", SIGHUP, 0},
                 {"SIGINT+SIGTERM", SIGINT, SIGTERM}};
  for (const auto& sig : signals) {
    if (strcmp(v, sig.name) == 0) {
      cfg.signal = sig.first;
      cfg.second_signal = sig.second;
    }
  }
}

// Read once the C library is set up: a sanitizer's runtime may call in
// here before the environment is there to read.
__attribute__((constructor)) void load_settings() {
  copy_env("FAULT_CALL", cfg.call, sizeof cfg.call);
  copy_env("FAULT_FILE", cfg.file, sizeof cfg.file);
  copy_env("FAULT_COUNT", cfg.count_file, sizeof cfg.count_file);
  copy_env("FAULT_WRITTEN", cfg.written_file, sizeof cfg.written_file);
  copy_env("FAULT_LINK", cfg.link_to, sizeof cfg.link_to);
  cfg.unready = getenv("FAULT_UNREADY") != nullptr;
  const char* nth = getenv("FAULT_NTH");
  cfg.nth = nth != nullptr ? strtol(nth, nullptr, 10) : 0;
  const char* err = getenv("FAULT_ERRNO");
  cfg.one_short = err != nullptr && strcmp(err, "one-short") == 0;
  cfg.short_count = cfg.one_short || (err != nullptr && strcmp(err, "short") == 0);
  cfg.err = err != nullptr && !cfg.short_count ? errno_named(err) : EIO;
  if (err != nullptr) {
    signals_named(err);
  }
  cfg.ready = true;
}

const config& settings() { return cfg; }

// Whether fd is the descriptor the settings name.
bool is_target_fd(int fd) {
  const config& c = settings();
  if (strncmp(c.file, "fd:", 3) == 0) {
    return fd == atoi(c.file + 3);
  }
  char link[64] = "/proc/self/fd/";
  char digits[16];
  char* d = digits + sizeof digits;
  *--d = '\0';
  for (unsigned v = static_cast<unsigned>(fd);; v /= 10) {
    *--d = static_cast<char>('0' + v % 10);
    if (v < 10) {
      break;
    }
  }
  strcat(link, d);
  char path[4096];
  ssize_t len = readlink(link, path, sizeof path - 1);
  if (len < 0) {
    return false;
  }
  path[len] = '\0';
  return strcmp(path, c.file) == 0;
}

// Whether a call of the named kind (on fd, when fd >= 0) is one to count.
bool counts(const char* call, int fd) {
  const config& c = settings();
  return c.ready && strcmp(c.call, call) == 0 && (fd < 0 || is_target_fd(fd));
}

// Counts a call of the named kind (on fd, when fd >= 0) and says whether
// this one is to fail.
bool hit(const char* call, int fd) { return counts(call, fd) && ++seen == settings().nth; }

// Whether the chosen call fails now (errno is then set): in signal mode
// it is let through instead, and signal_after sends the signal.
bool fails(bool hit_now) {
  if (!hit_now || settings().signal != 0) {
    return false;
  }
  errno = settings().err;
  return true;
}

bool resolving = false;  // the programs under test run one thread

// The definition of name that this library stands in front of.
template <typename F>
F next(const char* name) {
  resolving = true;
  auto f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  resolving = false;
  return f;
}

// dlsym may itself allocate before the real allocator is known: those
// requests are served from here and never freed.
alignas(16) unsigned char early[1 << 14];
std::atomic<size_t> early_used{0};
bool from_early(const void* p) {
  return p >= static_cast<const void*>(early) && p < static_cast<const void*>(early + sizeof early);
}
void* early_alloc(size_t n) {
  size_t at = early_used.fetch_add((n + 15) / 16 * 16);
  return at + n <= sizeof early ? early + at : nullptr;
}

using malloc_fn = void* (*)(size_t);
using calloc_fn = void* (*)(size_t, size_t);
using realloc_fn = void* (*)(void*, size_t);
using free_fn = void (*)(void*);
template <typename F>
F resolve(F* slot, const char* name) {
  if (*slot == nullptr) {
    *slot = next<F>(name);
  }
  return *slot;
}

malloc_fn real_malloc = nullptr;
calloc_fn real_calloc = nullptr;
realloc_fn real_realloc = nullptr;
free_fn real_free = nullptr;

// The decimal digits of v, ending at end; returns where they start.
char* digits_of(uint64_t v, char* end) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  return end;
}

struct reporter {
  reporter(const reporter&) = delete;
  reporter& operator=(const reporter&) = delete;
  reporter() = default;
  ~reporter() {
    const config& c = settings();
    if (c.count_file[0] == '\0') {
      return;
    }
    char buf[24];
    char* p = digits_of(static_cast<uint64_t>(seen.load()), buf + sizeof buf);
    int fd = open(c.count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      (void)!::write(fd, p, static_cast<size_t>(buf + sizeof buf - p));
      (void)close(fd);
    }
  }
};
reporter report_at_exit;

// Applies the fault to a read or write of *n bytes: true when the call is
// to fail (errno is set); otherwise *n may have been cut short.
bool fail_or_shorten(size_t* n) {
  if (settings().signal != 0) {
    return false;
  }
  if (!settings().short_count) {
    errno = settings().err;
    return true;
  }
  if (*n > 1) {
    *n = settings().one_short ? *n - 1 : *n / 2;
  }
  return false;
}

// fstat and fstat64 (which differ only in the struct they fill), or a
// failure when this is the call to fail.
template <typename Stat>
int stat_or_fail(int (*real)(int, Stat*), int fd, Stat* st) {
  if (hit("fstat", fd)) {
    errno = settings().err;
    return -1;
  }
  return real(fd, st);
}

// mmap and mmap64 (which differ only in the offset's type) the same way.
template <typename Off>
void* map_or_fail(void* (*real)(void*, size_t, int, int, int, Off), void* addr, size_t n, int prot,
                  int flags, int fd, Off off) {
  if (hit("mmap", -1)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return real(addr, n, prot, flags, fd, off);
}

// After a call let through in signal mode: the signal arrives.  Two
// signals are held until both are pending, so that, once let go, the
// second waits only on the handler of the first.
void signal_after(bool hit_now) {
  const config& c = settings();
  if (!hit_now || c.signal == 0) {
    return;
  }
  sigset_t both;
  sigset_t old;
  sigemptyset(&both);
  sigaddset(&both, c.signal);
  if (c.second_signal != 0) {
    sigaddset(&both, c.second_signal);
  }
  (void)sigprocmask(SIG_BLOCK, &both, &old);
  (void)kill(getpid(), c.signal);
  if (c.second_signal != 0) {
    (void)kill(getpid(), c.second_signal);
  }
  (void)sigprocmask(SIG_SETMASK, &old, nullptr);
}

using write_fn = ssize_t (*)(int, const void*, size_t);

// Bytes that the counted writes passed through.
std::atomic<uint64_t> passed{0};

// Writes "before through" to the FAULT_WRITTEN file with put (the real
// write), with async-signal-safe calls only.
void record_written(write_fn put, uint64_t before, uint64_t through) {
  if (settings().written_file[0] == '\0') {
    return;
  }
  char buf[48];
  char* end = buf + sizeof buf;
  *--end = '\n';
  char* p = digits_of(through, end);
  *--p = ' ';
  p = digits_of(before, p);
  int fd = open(settings().written_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    (void)put(fd, p, static_cast<size_t>(buf + sizeof buf - p));
    (void)close(fd);
  }
}

// Whether this read is the first of the target and FAULT_UNREADY asks it
// to find nothing yet.
bool not_ready_yet(int fd) {
  static std::atomic<bool> done{false};
  if (!settings().ready || !settings().unready || done || !is_target_fd(fd)) {
    return false;
  }
  done = true;
  return true;
}

// ftruncate and ftruncate64 (which differ only in the length's type).
template <typename Off>
int truncate_or_fail(int (*real)(int, Off), int fd, Off len) {
  bool now = hit("ftruncate", fd);
  if (fails(now)) {
    return -1;
  }
  int res = real(fd, len);
  signal_after(now);
  return res;
}

// fcntl and fcntl64 (which differ only in the locks they take), with the
// one argument that any command takes, if any.
int fcntl_or_fail(int (*real)(int, int, ...), int fd, int cmd, void* arg) {
  bool now = cmd == F_DUPFD_CLOEXEC && hit("fcntl", fd);
  if (fails(now)) {
    return -1;
  }
  int res = real(fd, cmd, arg);
  signal_after(now);
  return res;
}

// The descriptor among fds that the settings name, or one that is none.
int target_among(const pollfd* fds, nfds_t n) {
  for (nfds_t k = 0; k < n; ++k) {
    if (fds[k].fd >= 0 && is_target_fd(fds[k].fd)) {
      return fds[k].fd;
    }
  }
  return INT32_MAX;
}

// poll and __poll_chk (which also checks the array's size).
template <typename F, typename... Size>
int poll_or_fail(F real, struct pollfd* fds, nfds_t n, int timeout, Size... fds_size) {
  bool now = counts("poll", -1) && hit("poll", target_among(fds, n));
  if (fails(now)) {
    return -1;
  }
  int got = real(fds, n, timeout, fds_size...);
  signal_after(now);
  return got;
}

// Before the chosen open of the FAULT_FILE path: that name made a link to
// the FAULT_LINK file.
void swap_in_link(const char* path) {
  const config& c = settings();
  if (c.ready && strcmp(c.call, "open") == 0 && strcmp(path, c.file) == 0 && ++seen == c.nth) {
    (void)unlink(path);
    (void)link(c.link_to, path);
  }
}

// The mode argument of an open that creates its file.
template <typename F>
int open_with_link(F real, const char* path, int flags, va_list ap) {
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  swap_in_link(path);
  return real(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  int fd = open_with_link(real, path, flags, ap);
  va_end(ap);
  return fd;
}

int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list ap;
  va_start(ap, flags);
  int fd = open_with_link(real, path, flags, ap);
  va_end(ap);
  return fd;
}

ssize_t read(int fd, void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (not_ready_yet(fd)) {
    errno = EAGAIN;
    return -1;
  }
  bool now = hit("read", fd);
  if (now && fail_or_shorten(&n)) {
    return -1;
  }
  ssize_t got = real(fd, buf, n);
  signal_after(now);
  return got;
}

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = next<write_fn>("write");
  bool counted = counts("write", fd);
  bool now = counted && ++seen == settings().nth;
  uint64_t before = passed;
  if (now && fail_or_shorten(&n)) {
    record_written(real, before, before);
    return -1;
  }
  ssize_t put = real(fd, buf, n);
  if (counted && put > 0) {
    passed += static_cast<uint64_t>(put);
  }
  if (now) {
    record_written(real, before, passed);
  }
  signal_after(now);
  return put;
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  bool fail = hit("close", fd);
  int res = real(fd);
  if (fail && settings().signal != 0) {
    signal_after(true);
    return res;
  }
  if (fail) {
    // On Linux the descriptor is gone whatever close reports.
    errno = settings().err;
    return -1;
  }
  return res;
}

int fstat(int fd, struct stat* st) {
  static auto real = next<int (*)(int, struct stat*)>("fstat");
  return stat_or_fail(real, fd, st);
}

int fstat64(int fd, struct stat64* st) {
  static auto real = next<int (*)(int, struct stat64*)>("fstat64");
  return stat_or_fail(real, fd, st);
}

int ftruncate(int fd, off_t len) {
  static auto real = next<int (*)(int, off_t)>("ftruncate");
  return truncate_or_fail(real, fd, len);
}

int ftruncate64(int fd, off64_t len) {
  static auto real = next<int (*)(int, off64_t)>("ftruncate64");
  return truncate_or_fail(real, fd, len);
}

// Every command takes one argument at most, an int or a pointer, which a
// pointer's room holds on the systems this runs on.
int fcntl(int fd, int cmd, ...) {
  static auto real = next<int (*)(int, int, ...)>("fcntl");
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fcntl_or_fail(real, fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  static auto real = next<int (*)(int, int, ...)>("fcntl64");
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fcntl_or_fail(real, fd, cmd, arg);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  static auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
  return poll_or_fail(real, fds, n, timeout);
}

// What fortified code calls instead of poll where it cannot tell at
// compile time that the array holds n entries (fds_size is its size).
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's name
int __poll_chk(struct pollfd* fds, nfds_t n, int timeout, size_t fds_size) {
  static auto real = next<int (*)(struct pollfd*, nfds_t, int, size_t)>("__poll_chk");
  return poll_or_fail(real, fds, n, timeout, fds_size);
}

void* malloc(size_t n) {
  if (resolving) {
    return early_alloc(n);
  }
  bool now = hit("malloc", -1);
  if (now && settings().signal == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = resolve(&real_malloc, "malloc")(n);
  signal_after(now);
  return p;
}

void* calloc(size_t k, size_t n) {
  if (resolving) {
    void* p = early_alloc(k * n);
    return p;  // static storage starts zeroed
  }
  return resolve(&real_calloc, "calloc")(k, n);
}

void* realloc(void* p, size_t n) {
  if (hit("realloc", -1)) {
    errno = ENOMEM;
    return nullptr;
  }
  return resolve(&real_realloc, "realloc")(p, n);
}

void free(void* p) {
  // What dlsym frees while it looks up free itself is let go.
  if (p != nullptr && !from_early(p) && !resolving) {
    resolve(&real_free, "free")(p);
  }
}

void* mmap(void* addr, size_t n, int prot, int flags, int fd, off_t off) {
  static auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return map_or_fail(real, addr, n, prot, flags, fd, off);
}

void* mmap64(void* addr, size_t n, int prot, int flags, int fd, off64_t off) {
  static auto real = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
  return map_or_fail(real, addr, n, prot, flags, fd, off);
}

void* mremap(void* old, size_t old_n, size_t n, int flags, ...) {
  static auto real = next<void* (*)(void*, size_t, size_t, int, ...)>("mremap");
  void* to = nullptr;
  if ((flags & MREMAP_FIXED) != 0) {
    va_list ap;
    va_start(ap, flags);
    to = va_arg(ap, void*);
    va_end(ap);
  }
  if (hit("mremap", -1)) {
    errno = settings().short_count ? ENOMEM : settings().err;
    return MAP_FAILED;
  }
  return real(old, old_n, n, flags, to);
}

}  // extern "C"
