#include "io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void advise_huge_pages(void* p, size_t n) {
  const uintptr_t huge = 2 << 20;
  auto first = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  auto last = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
  if (first < last) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

bool bytes_append(bytes* b, const unsigned char* s, size_t n) {
  if (n > SIZE_MAX - b->len || !reserve(&b->p, &b->cap, b->len + n)) {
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

word_result reader_word(reader* r, bytes* carry, const unsigned char** w, size_t* n) {
  for (;;) {
    while (r->pos < r->len && is_space(r->buf[r->pos])) {
      r->pos++;
    }
    if (r->pos < r->len) {
      break;
    }
    if (!reader_fill(r)) {
      return r->state == reader_error ? word_read_error : word_end;
    }
  }
  size_t start = r->pos;
  while (r->pos < r->len && !is_space(r->buf[r->pos])) {
    r->pos++;
  }
  if (r->pos < r->len) {
    // The usual case: the whole word lies in the buffer.
    *w = r->buf + start;
    *n = r->pos - start;
    return word_found;
  }
  // The word runs up to the end of the buffer and may go on in the next
  // block: gather its pieces in carry.
  carry->len = 0;
  for (;;) {
    if (!bytes_append(carry, r->buf + start, r->pos - start)) {
      return word_no_memory;
    }
    if (!reader_fill(r)) {
      if (r->state == reader_error) {
        return word_read_error;
      }
      break;
    }
    start = 0;
    while (r->pos < r->len && !is_space(r->buf[r->pos])) {
      r->pos++;
    }
    if (r->pos < r->len) {
      if (!bytes_append(carry, r->buf, r->pos)) {
        return word_no_memory;
      }
      break;
    }
  }
  *w = carry->p;
  *n = carry->len;
  return word_found;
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

static bool write_all(int fd, const unsigned char* p, size_t n) {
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

bool close_fd(int fd) {
  // On Linux the descriptor is gone even when close fails with EINTR, so
  // it must not be retried.
  return close(fd) == 0;
}

static bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

open_result open_pair(const char* in, const char* out, int* in_fd, int* out_fd) {
  *in_fd = open(in, O_RDONLY | O_CLOEXEC);
  // The input's identity, also when it exists but cannot be read: writing
  // over it would still destroy it.
  struct stat ist {};
  bool known = *in_fd >= 0 ? fstat(*in_fd, &ist) == 0 : stat(in, &ist) == 0;

  struct stat ost {};
  open_result res = open_ok;
  if (known && stat(out, &ost) == 0 && same_file(ist, ost)) {
    *out_fd = -1;
    res = open_same_file;
  } else {
    // Opened without O_TRUNC and emptied only once it is known to be
    // another file, in case the name changed since the check above.
    *out_fd = open(out, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (*out_fd >= 0 && fstat(*out_fd, &ost) == 0) {
      if (known && same_file(ist, ost)) {
        res = open_same_file;
      } else if (S_ISREG(ost.st_mode) && ftruncate(*out_fd, 0) != 0) {
        res = open_failed;
      }
    } else {
      res = open_failed;
    }
  }
  if (*in_fd < 0 && res == open_ok) {
    res = open_failed;
  }
  if (res != open_ok) {
    if (*in_fd >= 0) {
      close(*in_fd);
    }
    if (*out_fd >= 0) {
      close(*out_fd);
    }
    *in_fd = -1;
    *out_fd = -1;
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
