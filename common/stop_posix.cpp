#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "blank_tail.h"
#include "stop.h"

namespace {

// The only state the handler reads.  Global because a signal handler can
// be handed nothing else.  It is read and written only as volatile
// sig_atomic_t, which C and C++ guarantee a handler sees whole when it
// interrupts the one thread that writes it, on every processor: a
// std::atomic needs no lock only where the processor has the instructions
// for it (Debian's armel baseline, ARMv5TE, has none for int), and a lock
// the interrupted code held would never be released.
volatile sig_atomic_t watched_fd = -1;
static_assert(sizeof(sig_atomic_t) >= sizeof(int), "a descriptor fits in sig_atomic_t");

// The length to keep, in two slots: a 64-bit value is not written in one
// step on every system, so the value goes into the slot the handler is
// not reading, and only then does `keep_slot` point the handler at it.
// The handler interrupts the one thread that writes, so it always reads a
// slot that is whole.
volatile uint64_t keep_slots[2] = {0, 0};
volatile sig_atomic_t keep_slot = 0;

void publish_keep(uint64_t keep) {
  int next = 1 - keep_slot;
  keep_slots[next] = keep;
  // The slot is whole before the handler is pointed at it: no store moves
  // across the fence (the handler runs on this thread, so the compiler's
  // order is all that counts).
  std::atomic_signal_fence(std::memory_order_seq_cst);
  keep_slot = next;
}

uint64_t published_keep() { return keep_slots[keep_slot]; }
bool catching = false;  // stop_signals_catch was called

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The three signals as a set.
sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) {
    sigaddset(&set, sig);
  }
  return set;
}

void on_stop(int sig) {
  int saved = errno;
  int fd = watched_fd;
  if (fd >= 0) {
    cut_output(fd, published_keep());
  }
  // Ends the program by the same signal: the default action is restored
  // and the signal, blocked while this handler runs, is delivered as soon
  // as it returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)sigaction(sig, &dfl, nullptr);
  (void)raise(sig);
  errno = saved;
}

}  // namespace

void cut_output(int fd, uint64_t keep) {
  int cut = -1;
  do {
    cut = ftruncate(fd, static_cast<off_t>(keep));
  } while (cut != 0 && errno == EINTR);
  struct stat st {};
  if (cut == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return;
  }
  blank_tail({keep, static_cast<uint64_t>(st.st_size)},
             [fd](const char* blanks, size_t n, uint64_t at) {
               ssize_t put = -1;
               do {
                 put = pwrite(fd, blanks, n, static_cast<off_t>(at));
               } while (put < 0 && errno == EINTR);
               return static_cast<int64_t>(put);
             });
}

void stop_signals_catch() {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  // One cut at a time: the other stopping signals wait for the handler.
  sa.sa_mask = stop_set();
  catching = true;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      (void)sigaction(sig, &sa, nullptr);
    }
  }
}

void stop_watch(int fd, uint64_t keep) {
  // The switch is made with the stopping signals held, so that a handler
  // sees the old output and its length or the new ones, never nothing
  // in between (or a new output with an old length).  A signal that comes
  // meanwhile is acted on as soon as they are let through again.
  sigset_t held = stop_set();
  sigset_t before;
  bool blocked = sigprocmask(SIG_BLOCK, &held, &before) == 0;
  watched_fd = -1;
  publish_keep(keep);
  watched_fd = fd;
  if (blocked) {
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  }
}

void stop_keep(int fd, uint64_t keep) {
  if (watched_fd == fd) {
    publish_keep(keep);
  }
}

void stop_hold() {
  if (!catching) {
    return;
  }
  sigset_t held = stop_set();
  (void)sigprocmask(SIG_BLOCK, &held, nullptr);
}
