#include "stop.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// The only state the handler reads.  Global because a signal handler can
// be handed nothing else.
std::atomic<int> watched_fd{-1};
std::atomic<uint64_t> watched_keep{0};
bool catching = false;  // stop_signals_catch was called

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop(int sig) {
  int saved = errno;
  int fd = watched_fd.load();
  if (fd >= 0) {
    // Fails harmlessly on what is not a regular file, and a failed cut
    // leaves nothing better to do.
    (void)!ftruncate(fd, static_cast<off_t>(watched_keep.load()));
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

void stop_signals_catch() {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  // One cut at a time: the other stopping signals wait for the handler.
  for (int sig : kStopSignals) {
    sigaddset(&sa.sa_mask, sig);
  }
  catching = true;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      (void)sigaction(sig, &sa, nullptr);
    }
  }
}

void stop_watch(int fd, uint64_t keep) {
  // The length first, so that the handler never pairs a new output with
  // an old length.
  watched_fd.store(-1);
  watched_keep.store(keep);
  watched_fd.store(fd);
}

void stop_keep(int fd, uint64_t keep) {
  if (watched_fd.load() == fd) {
    watched_keep.store(keep);
  }
}

void stop_hold() {
  if (!catching) {
    return;
  }
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kStopSignals) {
    sigaddset(&held, sig);
  }
  (void)sigprocmask(SIG_BLOCK, &held, nullptr);
}
