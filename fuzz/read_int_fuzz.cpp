// read_int against the C library's sscanf with "%d": the same numbers, and
// a refusal exactly where a number does not fit in 32 bits.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "io.h"
#include "sort_file.h"

namespace {

// Checks read_int against sscanf over the whole of text, read through r.
void compare(reader* r, const std::string& text) {
  const char* p = text.c_str();
  for (;;) {
    // The model reads each number as a long long, which holds every value
    // "%d" can meet that fits in 32 bits, and saturates beyond.
    long long want = 0;
    int used = 0;
    bool fits = sscanf(p, "%lld%n", &want, &used) == 1 && want >= INT_MIN && want <= INT_MAX;
    int32_t got = 0;
    bool ok = read_int(r, &got);
    if (ok != fits || (ok && got != want)) {
      (void)fprintf(stderr, "at offset %td: sscanf %s %lld, read_int %s %d\n", p - text.c_str(),
                    fits ? "reads" : "refuses", want, ok ? "reads" : "refuses", got);
      abort();
    }
    if (!ok) {
      return;
    }
    p += used;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // sscanf sees a C string: the text ends at the first NUL.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text.resize(std::min(text.find('\0'), text.size()));
  int fd = memory_file(text.data(), text.size());
  reader r;
  if (!reader_init(&r, fd, buffer_size_from(data[0]))) {
    abort();
  }
  compare(&r, text);
  reader_free(&r);
  close(fd);
  return 0;
}
