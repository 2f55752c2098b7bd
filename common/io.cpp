#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "mem.h"

bool bytes_append(bytes* b, const unsigned char* s, size_t n) {
  if (n > SIZE_MAX - b->len) {
    return false;
  }
  size_t need = b->len + n;
  if (need > b->cap && !resize_array(&b->p, &b->cap, std::max({need, b->cap * 2, size_t{16}}))) {
    return false;
  }
  if (n != 0) {
    memcpy(b->p + b->len, s, n);
  }
  b->len += n;
  return true;
}

void bytes_free(bytes* b) {
  free(b->p);
  *b = bytes{};
}

bool reader_init(reader* r, int fd, size_t bufsize) {
  *r = reader{};
  r->fd = fd;
  r->size = bufsize == 0 ? 1 : bufsize;
  r->buf = static_cast<unsigned char*>(malloc(r->size));
  return r->buf != nullptr;
}

void reader_free(reader* r) {
  free(r->buf);
  r->buf = nullptr;
}

bool reader_fill(reader* r) {
  if (r->pos < r->len) {
    return true;
  }
  r->pos = 0;
  r->len = 0;
  if (r->state != reader_ok) {
    return false;
  }
  ssize_t got;
  do {
    got = read(r->fd, r->buf, r->size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    r->state = reader_error;
    return false;
  }
  if (got == 0) {
    r->state = reader_eof;
    return false;
  }
  r->len = static_cast<size_t>(got);
  return true;
}

namespace {

// Moves r->pos to the first byte from it on, within the buffer, for which
// is_space equals `space`, 16 bytes at a time where it can.
void skip_while(reader* r, bool space) {
#if defined(__SSE2__)
  while (r->len - r->pos >= 16) {
    unsigned m = space_mask16(r->buf + r->pos);
    m = space ? ~m & 0xFFFF : m;
    if (m != 0) {
      r->pos += static_cast<size_t>(__builtin_ctz(m));
      return;
    }
    r->pos += 16;
  }
#endif
  while (r->pos < r->len && is_space(r->buf[r->pos]) == space) {
    r->pos++;
  }
}

}  // namespace

bool reader_skip_space(reader* r) {
  for (;;) {
    skip_while(r, true);
    if (r->pos < r->len) {
      return true;
    }
    if (!reader_fill(r)) {
      return false;
    }
  }
}

namespace {

// Moves past word bytes; true when the word ends inside the buffer.
bool skip_word(reader* r) {
  skip_while(r, false);
  return r->pos < r->len;
}

// Gathers in carry a word that began at start and runs up to the end of
// the buffer, so may go on in the next blocks.
word_result gather_word(reader* r, bytes* carry, size_t start) {
  carry->len = 0;
  bool ended = false;
  for (;;) {
    if (!bytes_append(carry, r->buf + start, r->pos - start)) {
      return word_no_memory;
    }
    if (ended) {
      return word_found;
    }
    if (!reader_fill(r)) {
      return r->state == reader_error ? word_read_error : word_found;
    }
    start = 0;
    ended = skip_word(r);
  }
}

}  // namespace

bool reader_word_piece(reader* r, const unsigned char** w, size_t* n) {
  if (r->pos == r->len && !reader_fill(r)) {
    *w = r->buf;
    *n = 0;
    return true;
  }
  size_t start = r->pos;
  bool ended = skip_word(r);
  *w = r->buf + start;
  *n = r->pos - start;
  return ended;
}

word_result reader_word(reader* r, bytes* carry, const unsigned char** w, size_t* n) {
  if (!reader_skip_space(r)) {
    return r->state == reader_error ? word_read_error : word_end;
  }
  size_t start = r->pos;
  if (skip_word(r)) {
    // The usual case: the whole word lies in the buffer.
    *w = r->buf + start;
    *n = r->pos - start;
    return word_found;
  }
  word_result got = gather_word(r, carry, start);
  *w = carry->p;
  *n = carry->len;
  return got;
}

bool writer_init(writer* w, int fd, size_t bufsize) {
  *w = writer{};
  w->fd = fd;
  // Room for the longest formatted number, whatever the caller asks for.
  w->size = bufsize < 16 ? 16 : bufsize;
  w->buf = static_cast<unsigned char*>(malloc(w->size));
  return w->buf != nullptr;
}

void writer_free(writer* w) {
  free(w->buf);
  w->buf = nullptr;
}

bool write_all(int fd, const void* s, size_t n) {
  const auto* p = static_cast<const unsigned char*>(s);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool writer_flush(writer* w) {
  if (!w->failed && w->len > 0 && !write_all(w->fd, w->buf, w->len)) {
    w->failed = true;
  }
  w->len = 0;
  return !w->failed;
}

void writer_put(writer* w, const void* s, size_t n) {
  const auto* p = static_cast<const unsigned char*>(s);
  if (n <= w->size - w->len) {
    memcpy(w->buf + w->len, p, n);
    w->len += n;
    return;
  }
  if (!writer_flush(w)) {
    return;
  }
  if (n >= w->size) {
    // Too big to be worth copying: straight to the file.
    if (!write_all(w->fd, p, n)) {
      w->failed = true;
    }
    return;
  }
  memcpy(w->buf, p, n);
  w->len = n;
}

bool close_pair(fd_pair fds) {
  // On Linux a descriptor is gone even when close fails with EINTR, so it
  // must not be retried.
  (void)close(fds.in);
  return close(fds.out) == 0;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens out for writing and empties it, unless it turns out to be the file
// that `in` describes (when `in` is not null).
open_result open_output(const char* out, const struct stat* in, int* fd) {
  struct stat st {};
  *fd = -1;
  if (in != nullptr && stat(out, &st) == 0 && same_file(*in, st)) {
    return open_same_file;
  }
  // Opened without O_TRUNC and emptied only once it is known to be another
  // file, in case the name changed since the check above.
  *fd = open(out, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (*fd < 0 || fstat(*fd, &st) != 0) {
    return open_failed;
  }
  if (in != nullptr && same_file(*in, st)) {
    return open_same_file;
  }
  if (S_ISREG(st.st_mode) && ftruncate(*fd, 0) != 0) {
    return open_failed;
  }
  return open_ok;
}

}  // namespace

open_result open_pair(file_names names, fd_pair* fds) {
  fds->in = open(names.in, O_RDONLY | O_CLOEXEC);
  // The input's identity, also when it exists but cannot be read: writing
  // over it would still destroy it.
  struct stat ist {};
  open_result res = open_ok;
  if (fds->in >= 0 && fstat(fds->in, &ist) != 0) {
    // An input of unknown identity might be the output: touch nothing.
    res = open_failed;
  } else {
    bool known = fds->in >= 0 || stat(names.in, &ist) == 0;
    res = open_output(names.out, known ? &ist : nullptr, &fds->out);
  }
  if (res == open_ok && fds->in < 0) {
    res = open_failed;
  }
  if (res != open_ok) {
    for (int fd : {fds->in, fds->out}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    *fds = fd_pair{};
  }
  return res;
}

name_result read_name(reader* r, char** name) {
  bytes carry;
  const unsigned char* w = nullptr;
  size_t n = 0;
  word_result got = reader_word(r, &carry, &w, &n);
  name_result res = name_missing;
  if (got == word_no_memory) {
    res = name_no_memory;
  } else if (got == word_found) {
    const void* nul = memchr(w, 0, n);
    if (nul != nullptr) {
      n = static_cast<size_t>(static_cast<const unsigned char*>(nul) - w);
    }
    *name = static_cast<char*>(malloc(n + 1));
    if (*name == nullptr) {
      res = name_no_memory;
    } else {
      memcpy(*name, w, n);
      (*name)[n] = '\0';
      res = name_found;
    }
  }
  bytes_free(&carry);
  return res;
}
