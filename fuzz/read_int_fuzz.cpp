// read_int against the C library's sscanf with "%d": the same numbers, and
// a refusal exactly where a number does not fit in 32 bits.  Then
// read_ints, with each reader kernel the processor runs (8 digits at a time, 64
// bytes at a time), against read_int one number at a time, through
// buffers large enough for the fast paths to run.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "io.h"
#include "read_numbers.h"
#include "tiers.h"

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

// All the numbers of the file behind fd, through a buffer of bufsize
// bytes, by read_ints with the reader kernel `read` or (without one) by
// read_int; then the byte where reading stopped.
std::vector<int32_t> numbers(int fd, size_t bufsize, read_kernel read) {
  if (lseek(fd, 0, SEEK_SET) != 0) {
    abort();
  }
  reader r;
  if (!reader_init(&r, fd, bufsize)) {
    abort();
  }
  std::vector<int32_t> v(4096);
  size_t n = 0;
  if (read != nullptr) {
    n = read_ints(&r, v.data(), v.size(), read);
  } else {
    while (n < v.size() && read_int(&r, &v[n])) {
      n++;
    }
  }
  v.resize(n);
  v.push_back(reader_peek(&r));
  reader_free(&r);
  return v;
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
  size_t bufsize = 33 + data[0];
  std::vector<int32_t> want = numbers(fd, bufsize, nullptr);
  for (const kernel* k : kernels_here(kernel_job::reader)) {
    if (numbers(fd, bufsize, k->read) != want) {
      (void)fprintf(stderr, "read_ints (%s) and read_int differ, buffer %zu\n", k->name, bufsize);
      abort();
    }
  }
  close(fd);
  return 0;
}
