// Buffered byte I/O on file descriptors, shared by both programs.
//
// Both programs read their input through a fixed-size buffer and scan the
// bytes in place; both write through a fixed-size buffer.  The buffer size is
// a parameter so that tests can make words and numbers straddle refills.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "byte_masks.h"
#include "platform.h"

// A growable byte string with no terminator of its own.
struct bytes {
  unsigned char* p = nullptr;
  size_t len = 0;
  size_t cap = 0;
};

// Appends n bytes; false, with b as it was, when the heap or the memory
// budget (mem.h) says no.
bool bytes_append(bytes* b, const unsigned char* s, size_t n);
// Gives back b's memory and leaves it empty.
void bytes_free(bytes* b);

// Whether a reader may still give bytes, or why it cannot.
enum reader_state { reader_ok = 0, reader_eof = 1, reader_error = -1 };

// A descriptor read through a buffer whose bytes are scanned in place.
struct reader {
  int fd = -1;
  unsigned char* buf = nullptr;
  size_t size = 0;  // capacity of buf
  size_t pos = 0;   // next unread byte
  size_t len = 0;   // bytes held in buf
  reader_state state = reader_ok;
};

// Sets up r to read fd through a buffer of bufsize bytes (at least 1).
// Returns false when the buffer cannot be had.
bool reader_init(reader* r, int fd, size_t bufsize);
// Frees the buffer; the descriptor is the caller's.
void reader_free(reader* r);
// Called when the buffer is used up: reads the next block, retrying on
// EINTR and waiting (poll) while a descriptor that someone else left
// non-blocking has nothing to give yet.  Returns true when at least one
// byte is now available; otherwise r->state tells end of input from a
// read error.
bool reader_fill(reader* r);

// The next byte without consuming it, or -1 at end of input or on error.
inline int reader_peek(reader* r) {
  if (r->pos < r->len || reader_fill(r)) {
    return r->buf[r->pos];
  }
  return -1;
}

// Skips white space; false when the input ends or fails first (r->state
// tells which).
bool reader_skip_space(reader* r);

// Consumes the bytes of the current word that the buffer holds from
// r->pos on (refilling it first if it is used up): *w and *n give them,
// valid until the next call.  Returns true when the word ends there: white
// space follows, or the input ended (*n may then be 0) or failed (r->state
// == reader_error; the word is cut short).
//
// Both ways of gathering a word across refills are built on this, and
// differ in what they keep, not in how they read: read_name (below) and
// defscan's next_word (list_defines.cpp).
bool reader_word_piece(reader* r, const unsigned char** w, size_t* n);

// How reading the next word of a scan ended.
enum word_result { word_found = 1, word_end = 0, word_read_error = -1, word_no_memory = -2 };

// A descriptor written through a buffer; what reached the descriptor is
// counted, so that a failed run can be cut back to whole items.
struct writer {
  int fd = -1;
  unsigned char* buf = nullptr;
  size_t size = 0;
  size_t len = 0;
  bool failed = false;  // a write has failed; later output is dropped
  // The byte that ends every item and occurs inside none (the space after
  // a listed word), or -1 when a part of the output is never worth keeping.
  int item_end = -1;
  uint64_t written = 0;  // bytes that reached fd
  // What a failed or stopped run leaves: the bytes that reached fd up to
  // the last item_end among them (0 without item_end).  Published to the
  // stop handler (stop_keep) whenever it moves.
  uint64_t kept = 0;
};

// Sets up w to write to fd through a buffer of bufsize bytes (at least 1).
// A caller that fills room in place (writer_room) asks for at least the
// most it takes at once.  Returns false when the buffer cannot be had.
bool writer_init(writer* w, int fd, size_t bufsize);
// Frees the buffer without writing it out; the descriptor is the caller's.
void writer_free(writer* w);
// Writes out what is buffered, retrying on EINTR and short writes, and
// waiting for room on a descriptor left non-blocking.  Returns false if
// this or any earlier write failed.
bool writer_flush(writer* w);
// Buffers n bytes, flushing as needed.  Once a write has failed, w->failed
// is set and everything put afterwards is dropped.
void writer_put(writer* w, const void* s, size_t n);
// Writes all n bytes to fd, retrying on EINTR and short writes and waiting
// (poll) for room while a descriptor left non-blocking is full; false when
// a write fails (what was written before stays written).
bool write_all(int fd, const void* p, size_t n);
// Room for n more bytes (n <= the buffer size) at the end of the buffer,
// flushing first if needed; the caller fills it and adds what it used to len.
inline unsigned char* writer_room(writer* w, size_t n) {
  if (w->size - w->len < n) {
    writer_flush(w);
  }
  return w->buf + w->len;
}

// How opening a job's two files went.
enum open_result { open_ok = 0, open_failed = -1, open_same_file = -2 };

// The two files of a job, named so that they cannot be swapped unseen:
// open_pair({.in = ..., .out = ...}, ...).
struct file_names {
  const char* in;
  const char* out;
};

// The descriptors of a job's input and output, -1 when not open.
struct fd_pair {
  int in = -1;
  int out = -1;
};

// Opens names.in for reading, then names.out for writing (created with mode 0666
// less the umask, or emptied), as fopen's "r" and "w" would, except that
// when both names lead to the same existing file nothing is emptied and
// open_same_file is returned.  When the input opens but its identity cannot
// be learnt, the output is not touched either and open_failed is returned.
// The second open is attempted whatever became of the first.  On anything
// but open_ok both descriptors are closed and set to -1.  On open_ok the
// output is named to the stop handler, with nothing to keep, until
// close_pair.
//
// On Windows the names are converted to UTF-16 from the code page they
// were typed in (the console's input code page, or the ANSI code page
// when standard input is not a console), a name of MAX_PATH units or
// more is opened in its long-path form, "the same file" means the same
// volume serial number and file index, and a file is opened in binary:
// no byte is translated on the way in or out.
open_result open_pair(file_names names, fd_pair* fds);

// Closes the input, then the output.  When the run failed, or closing the
// output fails (its data may never reach the disk), a regular output is
// cut back to its first `keep` bytes, or blanked after them where it
// refuses to shrink (cut_output, stop.h), so that a failed run leaves no
// more than it promises.  Returns false when the run failed or the output could
// not be closed safely; an error closing the input loses nothing and is
// not reported.  On open_ok, open_pair names the output to the stop
// handler (stop.h), which cuts it back the same way; this ends that.  On
// success, where stop_signals_catch was called, the stopping signals are
// left blocked for the rest of the process (stop_hold): the output is
// complete, and no signal may take it back.
bool close_pair(fd_pair fds, bool failed, uint64_t keep);

// A job's status once close_pair has said whether the output closed
// safely (closed): a failed close turns success into a write failure, as
// the output may not have reached the file; any other status stands.
template <typename Status>
Status status_after_close(Status status, bool closed, Status ok, Status write_failed) {
  return closed || status != ok ? status : write_failed;
}

// The buffer both programs read standard input through: it holds the two
// names, and a longer name is gathered across refills.
constexpr size_t kStdinBufferSize = 4096;

// The buffer each file job reads its input and writes its output through
// unless its caller (a test) asks for another size.
constexpr size_t kFileBufferSize = size_t{1} << 16;

// Standard input and output, as descriptors on every system.
constexpr int kStdin = 0;
constexpr int kStdout = 1;

// Makes the standard streams fit for the programs, called first by
// main(): on POSIX systems a closed pipe or a file-size limit gives a
// failed write instead of ending the program; on Windows there is nothing
// to do (the file layer reads and writes the streams' handles directly,
// in binary).
void standard_streams_setup();

// The room for a file name: kNameMax bytes and the terminator.
constexpr size_t kNameSize = kNameMax + 1;

// How reading a file name went.
enum name_result { name_found = 0, name_missing = -1, name_no_memory = -2 };

// Reads the next word from r as a NUL-terminated string in *name (malloc'd
// with kNameSize bytes; the caller frees it).  A word containing a NUL
// byte ends there, as it would for any C path.  At most kNameMax bytes are
// kept and the rest of the word is consumed, so an over-long name stays
// one that cannot be opened and an endless word costs no memory.  On
// anything but name_found *name is untouched; a read error counts as a
// missing name.
name_result read_name(reader* r, char** name);
