#include "list_defines.h"

#include <cstring>

#include "io.h"
#include "substr_index.h"

namespace {

bool has_directive(const unsigned char* w, size_t n) {
  // Most words have no '#' at all; memchr settles those quickly.
  const unsigned char* end = w + n;
  for (const unsigned char* p = w; end - p >= 7; ++p) {
    p = static_cast<const unsigned char*>(memchr(p, '#', static_cast<size_t>(end - p) - 6));
    if (p == nullptr) {
      return false;
    }
    if (memcmp(p + 1, "define", 6) == 0) {
      return true;
    }
  }
  return false;
}

void put_word(writer* out, const unsigned char* w, size_t n) {
  writer_put(out, w, n);
  writer_put(out, " ", 1);
}

// The status that ends a scan stopped by got.
list_status status_of(word_result got) {
  switch (got) {
    case word_read_error:
      return list_read_failed;
    case word_no_memory:
      return list_no_memory;
    case word_found:
    case word_end:
      break;
  }
  return list_ok;
}

list_status scan(reader* in, writer* out, substr_index* names) {
  bytes carry;
  const unsigned char* w = nullptr;
  size_t n = 0;
  bool after_define = false;
  word_result got = word_end;
  list_status status = list_ok;
  while (status == list_ok && (got = reader_word(in, &carry, &w, &n)) == word_found) {
    bool stored = after_define;
    if (stored) {
      put_word(out, w, n);
      if (!index_add(names, w, n)) {
        status = list_no_memory;
      }
    }
    after_define = has_directive(w, n);
    // A word that names the directive is never listed on its own account,
    // and a name just stored has been written already.
    if (!after_define && !stored && index_contains(names, w, n)) {
      put_word(out, w, n);
    }
    if (out->failed) {
      status = list_write_failed;
    }
  }
  bytes_free(&carry);
  return status != list_ok ? status : status_of(got);
}

list_status list_open_files(fd_pair fds, size_t bufsize) {
  reader in;
  writer out;
  substr_index names;
  list_status status = list_no_memory;
  if (reader_init(&in, fds.in, bufsize) && writer_init(&out, fds.out, bufsize) &&
      index_init(&names)) {
    status = scan(&in, &out, &names);
    if (!writer_flush(&out) && status == list_ok) {
      status = list_write_failed;
    }
  }
  index_free(&names);
  writer_free(&out);
  reader_free(&in);
  return status;
}

}  // namespace

list_status list_defines(file_names names, size_t bufsize) {
  fd_pair fds;
  if (open_pair(names, &fds) != open_ok) {
    return list_open_failed;
  }
  list_status status = list_open_files(fds, bufsize);
  return close_pair(fds) || status != list_ok ? status : list_write_failed;
}
