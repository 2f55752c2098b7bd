#include "list_defines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io.h"
#include "list_defines_check.h"
#include "substr_index.h"

namespace {

constexpr char kDirective[] = "#define";
constexpr size_t kDirectiveLen = sizeof kDirective - 1;

// How far a search for the directive may move on when the byte under the
// directive's last byte is c (Horspool's rule): to the next place where c
// could stand in it, or past c when it holds none.
struct directive_shifts {
  unsigned char by[256];
  constexpr directive_shifts() : by{} {
    for (unsigned char& b : by) {
      b = kDirectiveLen;
    }
    for (size_t k = 0; k + 1 < kDirectiveLen; ++k) {
      by[static_cast<unsigned char>(kDirective[k])] =
          static_cast<unsigned char>(kDirectiveLen - 1 - k);
    }
  }
};
constexpr directive_shifts kShifts;

// The bytes the scan classifies at once: a bit each in a 64-bit mask.
constexpr size_t kBlock = 64;

}  // namespace

// Where the directive starts among the 64 bytes at p, whose '#' bytes are
// `hash`, a bit for each; one that would run past the 64 bytes is not
// marked.  Each byte of the directive after the '#' narrows the starts
// down, and the first that leaves none ends the search (at once for a
// block without '#'): a block of '#' costs one more compare of its bytes,
// whatever their arrangement.
uint64_t starts_by_masks(const unsigned char* p, uint64_t hash) {
  uint64_t at = hash;
  for (size_t k = 1; k < kDirectiveLen && at != 0; ++k) {
    at &= masks::equal64(p, static_cast<unsigned char>(kDirective[k])) >> k;
  }
  return at;
}

namespace {

// The 4 bytes at p, as a number (compared, never read for their value).
uint32_t four_at(const unsigned char* p) {
  uint32_t v = 0;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The same where a mask of the block costs more than a few compares
// (byte_masks.h's kMaskSearchPays): while more than a few starts are
// left, the mask of the directive's next byte narrows them down (runs of
// '#' and of "#d" end there); then each start left is compared whole by
// two 4-byte loads.
uint64_t starts_by_bytes(const unsigned char* p, uint64_t hash) {
  uint64_t left = hash & ((uint64_t{1} << (kBlock - kDirectiveLen + 1)) - 1);
  constexpr int kFewStarts = 16;
  for (size_t k = 1; k < kDirectiveLen && __builtin_popcountll(left) > kFewStarts; ++k) {
    left &= masks::equal64(p, static_cast<unsigned char>(kDirective[k])) >> k;
  }
  const uint32_t head = four_at(reinterpret_cast<const unsigned char*>(kDirective));
  const uint32_t tail = four_at(reinterpret_cast<const unsigned char*>(kDirective) + 3);
  uint64_t at = 0;
  for (; left != 0; left &= left - 1) {
    auto k = static_cast<size_t>(__builtin_ctzll(left));
    at |= four_at(p + k) == head && four_at(p + k + 3) == tail ? uint64_t{1} << k : 0;
  }
  return at;
}

namespace {

// The directive's starts, the way that pays with these masks.
uint64_t directive_starts(const unsigned char* p, uint64_t hash) {
  return masks::kMaskSearchPays ? starts_by_masks(p, hash) : starts_by_bytes(p, hash);
}

// Whether the directive lies in w[0..n), n >= 64: 64 bytes at a time,
// each stretch 6 bytes into the one before it so that a directive across
// two is inside one, the last ending where w does.
bool has_directive_wide(const unsigned char* w, size_t n) {
  constexpr size_t kStride = kBlock - (kDirectiveLen - 1);
  for (size_t at = 0;; at += kStride) {
    const unsigned char* p = w + (at + kBlock <= n ? at : n - kBlock);
    if (directive_starts(p, masks::equal64(p, '#')) != 0) {
      return true;
    }
    if (at + kBlock >= n) {
      return false;
    }
  }
}

// Whether the directive lies in w[0..n), by Horspool's rule from its first
// '#' on (or by stretches, as below).
bool directive_by_shifts(const unsigned char* w, size_t n) {
  // Most words have no '#' at all; memchr settles those quickly.
  if (n < kDirectiveLen) {
    return false;
  }
  const void* hash = memchr(w, '#', n - kDirectiveLen + 1);
  if (hash == nullptr) {
    return false;
  }
  auto first = static_cast<size_t>(static_cast<const unsigned char*>(hash) - w);
  // Where the masks do not pay for a whole word, they still do for a long
  // rest from the first '#' on, on a 64-bit processor: Horspool's rule
  // waits on a load for every step of at most seven bytes, which a run of
  // '#' holds to six, twice the time of a word of as many random letters.
  if (!masks::kMaskSearchPays && masks::kBlocksPay && n - first >= kBlock) {
    return has_directive_wide(w + first, n - first);
  }
  // From the first '#' on, each place is judged by the byte under the
  // directive's end, and the search moves on by one to seven bytes: no
  // arrangement of '#' costs more than a compare or two per byte.
  for (size_t k = first; k + kDirectiveLen <= n; k += kShifts.by[w[k + kDirectiveLen - 1]]) {
    if (w[k + kDirectiveLen - 1] == 'e' && memcmp(w + k, kDirective, kDirectiveLen - 1) == 0) {
      return true;
    }
  }
  return false;
}

bool has_directive(const unsigned char* w, size_t n) {
  return masks::kMaskSearchPays && n >= kBlock ? has_directive_wide(w, n)
                                               : directive_by_shifts(w, n);
}

void put_word(writer* out, const unsigned char* w, size_t n) {
  if (n < out->size) {
    unsigned char* room = writer_room(out, n + 1);
    memcpy(room, w, n);
    room[n] = ' ';
    out->len += n + 1;
  } else {
    writer_put(out, w, n);
    writer_put(out, " ", 1);
  }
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

// One word of the input.  Its bytes are kept only when the word may be
// listed: a word longer than every name stored so far cannot lie inside
// one, so unless it is to be stored as a name it only streams past the
// directive test, and a word of any length costs no memory.
struct word {
  const unsigned char* p = nullptr;
  size_t n = 0;
  bool whole = false;  // p and n hold the word
  bool directive = false;
};

// The bytes of a word kept from one piece to the next: enough for the
// directive to straddle the join.
constexpr size_t kTail = kDirectiveLen - 1;

// Whether "#define" occurs across the join of the last bytes seen (tail,
// up to kTail) and the piece p[0..n), or inside the piece; updates tail.
bool directive_in_piece(unsigned char* tail, size_t* tail_len, const unsigned char* p, size_t n) {
  unsigned char join[2 * kTail];
  size_t head = n < kTail ? n : kTail;
  memcpy(join, tail, *tail_len);
  memcpy(join + *tail_len, p, head);
  bool found = has_directive(join, *tail_len + head) || has_directive(p, n);
  // The new tail: the last kTail bytes of tail followed by the piece.
  size_t joined = *tail_len + head;
  if (n >= kTail) {
    memcpy(tail, p + n - kTail, kTail);
    *tail_len = kTail;
  } else {
    size_t keep = joined < kTail ? joined : kTail;
    memmove(tail, join + joined - keep, keep);
    *tail_len = keep;
  }
  return found;
}

// a + b, or SIZE_MAX where that would wrap: on a 32-bit build a word may
// pass 4 GiB, and a length that wrapped could take a cut piece for the
// whole word.
size_t add_saturated(size_t a, size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }

// Gathers a word that straddles refills into *w, from its first piece
// p[0..n) on (`ended`: that piece ends it), keeping its bytes in carry
// only while it is at most keep_max bytes long.
word_result gather_word(reader* in, bytes* carry, size_t keep_max, const unsigned char* p, size_t n,
                        bool ended, word* w) {
  carry->len = 0;
  unsigned char tail[kTail];
  size_t tail_len = 0;
  size_t total = 0;
  *w = word{};
  for (;;) {
    if (in->state == reader_error) {
      return word_read_error;
    }
    w->directive = directive_in_piece(tail, &tail_len, p, n) || w->directive;
    total = add_saturated(total, n);
    if (total <= keep_max && !bytes_append(carry, p, n)) {
      return word_no_memory;
    }
    if (ended) {
      break;
    }
    ended = reader_word_piece(in, &p, &n);
  }
  w->whole = total <= keep_max;
  w->p = carry->p;
  w->n = w->whole ? carry->len : 0;
  return word_found;
}

// Reads the next word into *w, keeping its bytes (in carry, when it
// straddles a refill) only while it is at most keep_max bytes long.
word_result next_word(reader* in, bytes* carry, size_t keep_max, word* w) {
  if (!reader_skip_space(in)) {
    return in->state == reader_error ? word_read_error : word_end;
  }
  const unsigned char* p = nullptr;
  size_t n = 0;
  bool ended = reader_word_piece(in, &p, &n);
  if (ended && in->state != reader_error) {
    // The usual case: the whole word lies in the buffer.
    *w = word{p, n, n <= keep_max, has_directive(p, n)};
    return word_found;
  }
  return gather_word(in, carry, keep_max, p, n, ended, w);
}

// What the scan carries from one word to the next.
struct scan_state {
  bool after_define = false;  // the word before contained the directive
  size_t longest = 0;         // the longest name stored
};

// Stores and lists w if it follows the directive, lists it if it lies
// inside a stored name; false when memory runs out.  Inlined into each
// caller: the block scan's call for every word is its hottest path.
__attribute__((always_inline)) inline bool take_word(const word& w, scan_state* st, writer* out,
                                                     substr_index* names) {
  bool stored = st->after_define;
  if (stored) {
    put_word(out, w.p, w.n);
    if (!index_add(names, w.p, w.n)) {
      return false;
    }
    st->longest = w.n > st->longest ? w.n : st->longest;
  }
  st->after_define = w.directive;
  // A word that names the directive is never listed on its own account,
  // a name just stored has been written already, and a word longer than
  // every name cannot lie inside one.
  if (!st->after_define && !stored && w.whole && w.n <= st->longest &&
      index_contains(names, w.p, w.n)) {
    put_word(out, w.p, w.n);
  }
  return true;
}

// The white space bytes and the '#' bytes of 64 bytes, a bit for each.
struct block_bits {
  uint64_t space = 0;
  uint64_t hash = 0;
};

block_bits classify(const unsigned char* p) { return {masks::spaces64(p), masks::equal64(p, '#')}; }

// Where the words of the 64 bytes start and end, a bit for each; a word
// that reaches the last byte may go on past it, so its end is not marked.
struct word_marks {
  uint64_t starts;
  uint64_t ends;
};

word_marks mark_words(const block_bits& bits) {
  uint64_t in_word = ~bits.space;
  return {in_word & ~(in_word << 1), in_word & ~(in_word >> 1) & ~(uint64_t{1} << 63)};
}

// Takes each word of p that m marks as ending there (there is at least
// one), the directive's starts in p being `directives`; *end is the
// position of the last one's last byte.  Returns false when memory runs
// out.
bool take_marked(const unsigned char* p, uint64_t directives, word_marks m, scan_state* st,
                 writer* out, substr_index* names, size_t* end) {
  do {
    auto start = static_cast<size_t>(__builtin_ctzll(m.starts));
    *end = static_cast<size_t>(__builtin_ctzll(m.ends));
    size_t n = *end + 1 - start;
    // The directive lies in the word when it starts at most n - 7 bytes in.
    bool directive = n >= kDirectiveLen &&
                     ((directives >> start) & ((uint64_t{2} << (n - kDirectiveLen)) - 1)) != 0;
    if (!take_word({p + start, n, true, directive}, st, out, names)) {
      return false;
    }
    m.starts &= m.starts - 1;
    m.ends &= m.ends - 1;
  } while (m.ends != 0);
  return true;
}

// The length of the word at p, which holds no white space before
// p + from, found 64 bytes at a time up to `end`; 0 when it runs on past
// the last whole block before end.
size_t word_length(const unsigned char* p, size_t from, const unsigned char* end) {
  for (size_t at = from; end - p >= static_cast<ptrdiff_t>(at + kBlock); at += kBlock) {
    uint64_t space = masks::spaces64(p + at);
    if (space != 0) {
      return at + static_cast<size_t>(__builtin_ctzll(space));
    }
  }
  return 0;
}

// Takes the word that starts at `start` in the 64 bytes at in's position
// and runs on past them, when it ends inside the buffer, and moves past
// it; otherwise moves to its start and sets *stuck, for the caller to take
// it some other way.  Returns false when memory runs out.
bool take_long_word(reader* in, size_t start, scan_state* st, writer* out, substr_index* names,
                    bool* stuck) {
  const unsigned char* w = in->buf + in->pos + start;
  size_t n = word_length(w, kBlock - start, in->buf + in->len);
  if (n == 0) {
    in->pos += start;
    *stuck = true;
    return true;
  }
  in->pos += start + n;
  return take_word({w, n, true, n >= kDirectiveLen && has_directive(w, n)}, st, out, names);
}

// Takes the words that start in the 64 bytes at in's position, found from
// bit masks of where words start and end, and moves past them: those that
// end there from the masks, and one that runs on past them where it ends
// inside the buffer.  Returns false when memory runs out; sets *stuck
// when a word runs on past the buffer's last block, leaving the position
// at its start.
bool take_block(reader* in, scan_state* st, writer* out, substr_index* names, bool* stuck) {
  const unsigned char* p = in->buf + in->pos;
  block_bits bits = classify(p);
  word_marks m = mark_words(bits);
  if (m.ends == 0) {
    if (m.starts == 0) {
      in->pos += kBlock;
      return true;
    }
    return take_long_word(in, static_cast<size_t>(__builtin_ctzll(m.starts)), st, out, names,
                          stuck);
  }
  size_t end = 0;
  uint64_t directives = directive_starts(p, bits.hash);
  if (!take_marked(p, directives, m, st, out, names, &end)) {
    return false;
  }
  // A word that starts after the last one taken runs on past the block.
  // Taken from here when it has half the block already (a short one costs
  // less in the next block, whose words it starts).
  uint64_t later = m.starts & ~((uint64_t{2} << end) - 1) & ((uint64_t{1} << kBlock / 2) - 1);
  if (end == kBlock - 1 || later == 0) {
    in->pos += end + 1;
    return true;
  }
  return take_long_word(in, static_cast<size_t>(__builtin_ctzll(later)), st, out, names, stuck);
}

// Takes the words of the buffer 64 bytes at a time while at least 64
// bytes remain and the byte masks pay (byte_masks.h), stopping early at a
// word that runs past the buffer's last block or when the output fails;
// returns false when memory runs out.
bool take_blocks(reader* in, scan_state* st, writer* out, substr_index* names) {
  bool stuck = false;
  while (masks::kBlocksPay && in->len - in->pos >= kBlock && !stuck && !out->failed) {
    if (!take_block(in, st, out, names, &stuck)) {
      return false;
    }
  }
  return true;
}

// What a scan works with, and how it stands.
struct scan_run {
  reader* in;
  writer* out;
  substr_index* names;
  bytes carry;  // a word that straddles a refill
  scan_state st;
  word_result got = word_end;  // how reading the last word went
  list_status status = list_ok;
};

// Takes the words that lie whole in the buffer in blocks, then the next
// word one at a time (which refills the buffer); false when the scan is
// over: r->status says why, or r->got that the input ended or failed.
bool scan_step(scan_run* r) {
  if (!take_blocks(r->in, &r->st, r->out, r->names)) {
    r->status = list_no_memory;
    return false;
  }
  if (r->out->failed) {
    r->status = list_write_failed;
    return false;
  }
  word w;
  r->got = next_word(r->in, &r->carry, r->st.after_define ? SIZE_MAX : r->st.longest, &w);
  if (r->got != word_found) {
    return false;
  }
  if (!take_word(w, &r->st, r->out, r->names)) {
    r->status = list_no_memory;
    return false;
  }
  return true;
}

list_status scan(reader* in, writer* out, substr_index* names) {
  scan_run r{.in = in, .out = out, .names = names, .carry = {}, .st = {}};
  while (scan_step(&r)) {
  }
  bytes_free(&r.carry);
  return r.status != list_ok ? r.status : status_of(r.got);
}

// Scans and writes; *kept is what of the output a failure keeps.
list_status list_open_files(fd_pair fds, size_t bufsize, uint64_t* kept) {
  reader in;
  writer out;
  substr_index names;
  list_status status = list_no_memory;
  if (reader_init(&in, fds.in, bufsize) && writer_init(&out, fds.out, bufsize) &&
      index_init(&names)) {
    // Every listed word ends with the space after it, and no word holds one.
    out.item_end = ' ';
    status = scan(&in, &out, &names);
    if (!writer_flush(&out) && status == list_ok) {
      status = list_write_failed;
    }
  }
  *kept = out.kept;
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
  uint64_t kept = 0;
  list_status status = list_open_files(fds, bufsize, &kept);
  // A failed run keeps the whole listed words that reached the file.
  bool closed = close_pair(fds, status != list_ok, kept);
  return status_after_close(status, closed, list_ok, list_write_failed);
}
