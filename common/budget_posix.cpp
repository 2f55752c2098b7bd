// The POSIX side of the memory budget (mem.h): what the system can give,
// from Linux's figures and the resource limits.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "mem.h"
#include "platform.h"

namespace {

constexpr uint64_t kNoBound = UINT64_MAX;

uint64_t min_of(uint64_t a, uint64_t b) { return a < b ? a : b; }
uint64_t less(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The file at path, whole or its first size - 1 bytes, NUL-terminated in
// buf; false when it cannot be opened or read.
bool read_small_file(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  size_t got = 0;
  ssize_t n = 0;
  while (got + 1 < size) {
    n = read(fd, buf + got, size - 1 - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  (void)close(fd);
  buf[got] = '\0';
  return n >= 0;
}

// The decimal number at the start of s (saturating); false when s starts
// with no digit.
bool number_at(const char* s, uint64_t* v) {
  if (*s < '0' || *s > '9') {
    return false;
  }
  uint64_t x = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    auto d = static_cast<uint64_t>(*s - '0');
    x = x > (kNoBound - d) / 10 ? kNoBound : x * 10 + d;
  }
  *v = x;
  return true;
}

// What /proc/meminfo says the machine can give: the memory available
// without swapping, plus free swap.
struct machine_figures {
  uint64_t room = kNoBound;
  uint64_t swap_free = 0;
};

#if defined(HAVE_LINUX_MEMORY_FIGURES)

uint64_t sum_of(uint64_t a, uint64_t b) { return a > kNoBound - b ? kNoBound : a + b; }

// The number after `key` and blanks on a line of text that starts with
// key; false when no line does.
bool field(const char* text, std::string_view key, uint64_t* v) {
  for (const char* line = text; *line != '\0';) {
    if (strncmp(line, key.data(), key.size()) == 0) {
      const char* s = line + key.size();
      while (*s == ' ' || *s == '\t') {
        ++s;
      }
      return number_at(s, v);
    }
    const char* end = strchr(line, '\n');
    if (end == nullptr) {
      break;
    }
    line = end + 1;
  }
  return false;
}

// The number a one-value file holds; kNoBound for "max" (cgroup v2's
// word for none), and when the file cannot be read or holds neither.
uint64_t file_number(const char* path) {
  char buf[64];
  uint64_t v = 0;
  if (!read_small_file(path, buf, sizeof buf) || !number_at(buf, &v)) {
    return kNoBound;
  }
  return v;
}

machine_figures machine_room() {
  char text[8192];
  machine_figures m;
  uint64_t available = 0;
  if (!read_small_file("/proc/meminfo", text, sizeof text) ||
      !field(text, "MemAvailable:", &available)) {
    return m;  // cannot tell: no bound from here
  }
  (void)field(text, "SwapFree:", &m.swap_free);
  m.swap_free = m.swap_free > kNoBound / 1024 ? kNoBound : m.swap_free * 1024;
  available = available > kNoBound / 1024 ? kNoBound : available * 1024;
  m.room = sum_of(available, m.swap_free);
  return m;
}

// The strings `parts` one after another in buf (size bytes); false, with
// buf empty, when they do not fit.
bool joined(char* buf, size_t size, std::initializer_list<const char*> parts) {
  size_t at = 0;
  for (const char* part : parts) {
    size_t n = strlen(part);
    if (n >= size - at) {
      buf[0] = '\0';
      return false;
    }
    memcpy(buf + at, part, n);
    at += n;
  }
  buf[at] = '\0';
  return true;
}

// A control group directory's file `name`, as a path in buf.
const char* in_dir(char* buf, size_t size, const char* dir, const char* name) {
  (void)joined(buf, size, {dir, "/", name});
  return buf;
}

// The memory a group's own usage counts that the kernel can take back
// without swapping (its inactive file pages), as the usage's working set
// leaves them out.
uint64_t reclaimable(const char* dir, const char* key) {
  char path[PATH_MAX];
  char text[8192];
  uint64_t v = 0;
  if (!read_small_file(in_dir(path, sizeof path, dir, "memory.stat"), text, sizeof text) ||
      !field(text, key, &v)) {
    return 0;
  }
  return v;
}

// What one control group of the v2 hierarchy can still give: its limit
// less its working set, and the swap it may still take.
uint64_t v2_room(const char* dir, uint64_t swap_free) {
  char path[PATH_MAX];
  uint64_t limit = file_number(in_dir(path, sizeof path, dir, "memory.max"));
  if (limit == kNoBound) {
    return kNoBound;
  }
  uint64_t used = file_number(in_dir(path, sizeof path, dir, "memory.current"));
  if (used == kNoBound) {
    return kNoBound;
  }
  uint64_t working = less(used, reclaimable(dir, "inactive_file "));
  uint64_t swap_limit = file_number(in_dir(path, sizeof path, dir, "memory.swap.max"));
  uint64_t swap_used = file_number(in_dir(path, sizeof path, dir, "memory.swap.current"));
  uint64_t swap = swap_limit == kNoBound || swap_used == kNoBound
                      ? swap_free
                      : min_of(swap_free, less(swap_limit, swap_used));
  return sum_of(less(limit, working), swap);
}

// What v1 writes for no limit: the largest page-aligned signed 64-bit
// number, 9223372036854771712 with 4 KiB pages; any limit from 2^62 up is
// none that a machine has.
constexpr uint64_t kV1Unlimited = uint64_t{1} << 62;

// The same for a group of the v1 memory hierarchy, whose limit on memory
// and swap together (memsw), where there is one, bounds its swap.
uint64_t v1_room(const char* dir, uint64_t swap_free) {
  char path[PATH_MAX];
  uint64_t limit = file_number(in_dir(path, sizeof path, dir, "memory.limit_in_bytes"));
  if (limit >= kV1Unlimited) {
    return kNoBound;  // the rest of the group's files need not be read
  }
  uint64_t used = file_number(in_dir(path, sizeof path, dir, "memory.usage_in_bytes"));
  if (used == kNoBound) {
    return kNoBound;
  }
  uint64_t cache = reclaimable(dir, "total_inactive_file ");
  uint64_t room = sum_of(less(limit, less(used, cache)), swap_free);
  uint64_t both = file_number(in_dir(path, sizeof path, dir, "memory.memsw.limit_in_bytes"));
  uint64_t both_used = file_number(in_dir(path, sizeof path, dir, "memory.memsw.usage_in_bytes"));
  if (both != kNoBound && both_used != kNoBound) {
    room = min_of(room, less(both, less(both_used, cache)));
  }
  return room;
}

// The least room of the group at base + path and of each group above it,
// up to base: a group's limit bounds every group below it.
uint64_t hierarchy_room(const char* base, const char* path, bool v2, uint64_t swap_free) {
  char dir[PATH_MAX];
  if (!joined(dir, sizeof dir, {base, path})) {
    return kNoBound;
  }
  size_t floor = strlen(base);
  uint64_t room = kNoBound;
  for (;;) {
    room = min_of(room, v2 ? v2_room(dir, swap_free) : v1_room(dir, swap_free));
    char* slash = strrchr(dir, '/');
    if (slash == nullptr || static_cast<size_t>(slash - dir) < floor) {
      return room;
    }
    *slash = '\0';
  }
}

// Whether the controllers field of a /proc/self/cgroup line (between its
// first and second colon) names the memory controller.
bool names_memory(const char* s, const char* end) {
  while (s < end) {
    const char* comma = static_cast<const char*>(memchr(s, ',', static_cast<size_t>(end - s)));
    const char* stop = comma == nullptr ? end : comma;
    if (stop - s == 6 && memcmp(s, "memory", 6) == 0) {
      return true;
    }
    s = stop + 1;
  }
  return false;
}

// What the groups of one line of /proc/self/cgroup ("id:controllers:path",
// NUL-terminated) can still give, if it names a hierarchy that limits
// memory: v2's unified one (id 0, no controllers), mounted at
// /sys/fs/cgroup or, beside v1, at /sys/fs/cgroup/unified; or v1's memory
// controller.
uint64_t line_room(const char* line, uint64_t swap_free) {
  const char* first = strchr(line, ':');
  const char* second = first == nullptr ? nullptr : strchr(first + 1, ':');
  if (second == nullptr || second[1] != '/') {
    return kNoBound;
  }
  const char* path = second[2] == '\0' ? "" : second + 1;  // the root: the base itself
  if (first - line == 1 && line[0] == '0' && second == first + 1) {
    char probe[64];
    bool unified = read_small_file("/sys/fs/cgroup/cgroup.controllers", probe, sizeof probe);
    return hierarchy_room(unified ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified", path, true,
                          swap_free);
  }
  return names_memory(first + 1, second)
             ? hierarchy_room("/sys/fs/cgroup/memory", path, false, swap_free)
             : kNoBound;
}

// What the control groups this process is in can still give.
uint64_t cgroup_room(uint64_t swap_free) {
  char text[32768];  // a line for each hierarchy, each with its path
  if (!read_small_file("/proc/self/cgroup", text, sizeof text)) {
    return kNoBound;
  }
  uint64_t room = kNoBound;
  for (char* line = text; *line != '\0';) {
    char* end = strchr(line, '\n');
    if (end != nullptr) {
      *end = '\0';
    }
    room = min_of(room, line_room(line, swap_free));
    if (end == nullptr) {
      break;
    }
    line = end + 1;
  }
  return room;
}

#else

// Without Linux's figures the machine sets no bound the budget can see.
machine_figures machine_room() { return {}; }
uint64_t cgroup_room(uint64_t /*swap_free*/) { return kNoBound; }

#endif

// What the resource limit `which` leaves beyond what the process holds
// now (the pages of /proc/self/statm's field number `held`: 0 the address
// space, 5 the data and stack).
uint64_t limit_room(int which, size_t held) {
  rlimit lim{};
  if (getrlimit(which, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) {
    return kNoBound;
  }
  char text[256];
  uint64_t pages = 0;
  if (read_small_file("/proc/self/statm", text, sizeof text)) {
    const char* s = text;
    for (size_t k = 0; k < held && s != nullptr; ++k) {
      s = strchr(s, ' ');
      s = s == nullptr ? nullptr : s + 1;
    }
    if (s == nullptr || !number_at(s, &pages)) {
      pages = 0;
    }
  }
  auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return less(static_cast<uint64_t>(lim.rlim_cur),
              pages > kNoBound / page ? kNoBound : pages * page);
}

size_t as_size(uint64_t v) { return v >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(v); }

}  // namespace

memory_room system_memory_room() {
  machine_figures m = machine_room();
  uint64_t shared = min_of(m.room, cgroup_room(m.swap_free));
  uint64_t own = min_of(limit_room(RLIMIT_AS, 0), limit_room(RLIMIT_DATA, 5));
  return {.shared = as_size(shared), .own = as_size(own)};
}
