#include "io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "mem.h"
#include "platform.h"
#include "stop.h"
#include "system_io.h"

namespace {

// Makes b hold cap bytes (more than it has), charged to the memory
// budget: the buffer grows with the longest word kept, which may be as
// long as a name.
bool bytes_reserve(bytes* b, size_t cap) {
  if (!budget_take(cap - b->cap)) {
    return false;
  }
  size_t had = b->cap;
  if (!resize_array(&b->p, &b->cap, cap)) {
    budget_give(cap - had);
    return false;
  }
  return true;
}

}  // namespace

bool bytes_append(bytes* b, const unsigned char* s, size_t n) {
  if (n > SIZE_MAX - b->len) {
    return false;
  }
  size_t need = b->len + n;
  if (need > b->cap && !bytes_reserve(b, std::max({need, b->cap * 2, size_t{16}}))) {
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
  budget_give(b->cap);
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
  ptrdiff_t got = read_some(r->fd, r->buf, r->size);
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

// Moves r->pos on 16 bytes at a time while they all have is_space equal
// to `space`; true when it stopped at the first byte that does not.
// Nothing where the masks do not pay.
bool skip_sixteens(reader* r, bool space) {
  while (masks::kBlocksPay && r->len - r->pos >= 16) {
    unsigned m = masks::spaces16(r->buf + r->pos);
    m = space ? ~m & 0xFFFF : m;
    if (m != 0) {
      r->pos += static_cast<size_t>(__builtin_ctz(m));
      return true;
    }
    r->pos += 16;
  }
  return false;
}

// Moves r->pos to the first byte from it on, within the buffer, for which
// is_space equals `space`, 16 bytes at a time where it can.
void skip_while(reader* r, bool space) {
  if (skip_sixteens(r, space)) {
    return;
  }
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

bool writer_init(writer* w, int fd, size_t bufsize) {
  *w = writer{};
  w->fd = fd;
  w->size = bufsize == 0 ? 1 : bufsize;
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
    ptrdiff_t put = write_some(fd, p, n);
    if (put <= 0) {
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

namespace {

// Writes all n bytes at p through w's descriptor, moving w->kept past each
// item end that reaches it; false (w->failed set) when a write fails.
bool writer_write(writer* w, const unsigned char* p, size_t n) {
  while (n > 0) {
    ptrdiff_t put = write_some(w->fd, p, n);
    if (put <= 0) {
      w->failed = true;
      return false;
    }
    auto done = static_cast<size_t>(put);
    const void* end = w->item_end < 0 ? nullptr : last_byte(p, w->item_end, done);
    if (end != nullptr) {
      w->kept = w->written + static_cast<size_t>(static_cast<const unsigned char*>(end) - p) + 1;
      stop_keep(w->fd, w->kept);
    }
    w->written += done;
    p += done;
    n -= done;
  }
  return true;
}

}  // namespace

bool writer_flush(writer* w) {
  if (!w->failed && w->len > 0) {
    (void)writer_write(w, w->buf, w->len);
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
    (void)writer_write(w, p, n);
    return;
  }
  memcpy(w->buf, p, n);
  w->len = n;
}

open_result open_pair(file_names names, fd_pair* fds) {
  open_result res = open_both(names, fds);
  if (res == open_ok && fds->in < 0) {
    res = open_failed;
  }
  if (res == open_ok) {
    stop_watch(fds->out, 0);
    return res;
  }
  for (int fd : {fds->in, fds->out}) {
    if (fd >= 0) {
      (void)close_descriptor(fd);
    }
  }
  *fds = fd_pair{};
  return res;
}

bool close_pair(fd_pair fds, bool failed, uint64_t keep) {
  (void)close_descriptor(fds.in);
  // A spare descriptor on the output outlives its close, so that a failed
  // close can still be undone, and a stopping signal still cut it back.
  int spare = failed ? -1 : spare_descriptor(fds.out);
  if (spare < 0) {
    // Without a spare a failed close could not be undone: a failure.
    cut_output(fds.out, keep);
    stop_watch(-1, 0);
    (void)close_descriptor(fds.out);
    return false;
  }
  stop_watch(spare, keep);
  bool closed = close_descriptor(fds.out);
  if (closed) {
    stop_hold();  // the output is complete: too late for a signal to undo it
  } else {
    cut_output(spare, keep);
  }
  stop_watch(-1, 0);
  // The output's data was handed on, and any error reported, by the first
  // close; the spare has nothing left to write.
  (void)close_descriptor(spare);
  return closed;
}

namespace {

// A name being read: its bytes so far, and whether it was cut (a NUL came,
// or kNameMax bytes), after which nothing more is kept.
struct name_so_far {
  char* s;
  size_t n = 0;
  bool cut = false;
};

// Keeps what fits of the piece p[0..got) of the name's word.
void keep_piece(name_so_far* name, const unsigned char* p, size_t got) {
  if (name->cut) {
    return;
  }
  const void* nul = memchr(p, 0, got);
  size_t take =
      nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : got;
  take = std::min(take, kNameSize - 1 - name->n);
  memcpy(name->s + name->n, p, take);
  name->n += take;
  name->cut = nul != nullptr || name->n == kNameSize - 1;
}

}  // namespace

name_result read_name(reader* r, char** name) {
  if (!reader_skip_space(r)) {
    return name_missing;
  }
  name_so_far got{static_cast<char*>(malloc(kNameSize))};
  if (got.s == nullptr) {
    return name_no_memory;
  }
  bool ended = false;
  do {
    const unsigned char* p = nullptr;
    size_t n = 0;
    ended = reader_word_piece(r, &p, &n);
    keep_piece(&got, p, n);
  } while (!ended);
  if (r->state == reader_error) {
    free(got.s);
    return name_missing;
  }
  got.s[got.n] = '\0';
  *name = got.s;
  return name_found;
}
