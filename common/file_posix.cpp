// The POSIX side of the file layer (system_io.h): descriptors, poll for
// ones left non-blocking, and files told apart by device and inode.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "io.h"
#include "system_io.h"

void standard_streams_setup() {
  // A closed pipe or a file-size limit must give a failed write, not end
  // the program.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Whether a call failed only because fd, left non-blocking by someone
// else, is not ready; if so, waits until it is (true) or poll fails.
bool waited_until_ready(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    return false;
  }
  pollfd p{fd, events, 0};
  int got = 0;
  do {
    got = poll(&p, 1, -1);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

}  // namespace

// Retried on EINTR and, on a descriptor left non-blocking, once it is
// ready.
ptrdiff_t read_some(int fd, void* p, size_t n) {
  for (;;) {
    ssize_t got = read(fd, p, n);
    if (got >= 0 || (errno != EINTR && !waited_until_ready(fd, POLLIN))) {
      return got;
    }
  }
}

ptrdiff_t write_some(int fd, const void* p, size_t n) {
  for (;;) {
    ssize_t put = write(fd, p, n);
    if (put >= 0 || (errno != EINTR && !waited_until_ready(fd, POLLOUT))) {
      return put;
    }
  }
}

// On Linux a descriptor is gone even when close fails with EINTR, so it
// must not be retried.
bool close_descriptor(int fd) { return close(fd) == 0; }

int spare_descriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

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

// Opens the input, then the output unless the input turns out to be a
// file whose identity cannot be learnt; what the output's open gave.
open_result open_both(file_names names, fd_pair* fds) {
  fds->in = open(names.in, O_RDONLY | O_CLOEXEC);
  // The input's identity, also when it exists but cannot be read: writing
  // over it would still destroy it.
  struct stat ist {};
  if (fds->in >= 0 && fstat(fds->in, &ist) != 0) {
    return open_failed;  // an input of unknown identity might be the output: touch nothing
  }
  bool known = fds->in >= 0 || stat(names.in, &ist) == 0;
  return open_output(names.out, known ? &ist : nullptr, &fds->out);
}
