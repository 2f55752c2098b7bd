// The Linux side of the test helpers: fork and exec, pipes, pseudo-
// terminals, resource limits, and what only Linux has (personality flags,
// memfd_create, a tmpfs mounted with its size, mount namespaces).  A
// FreeBSD side would keep the POSIX part of it and say how it does the
// rest, or why a test skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "io.h"
#include "testutil.h"

scratch_dir::scratch_dir() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nstest.XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path = tmpl;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string scratch_dir::operator/(const std::string& name) const { return path + "/" + name; }

small_disk::small_disk(std::string at, size_t bytes) : path(std::move(at)) {
  if (mkdir(path.c_str(), 0777) != 0) {
    why_not = "cannot create " + path;
  } else if (mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) !=
             0) {
    why_not = std::string("cannot mount a small tmpfs (needs root): ") + strerror(errno);
  }
}

small_disk::~small_disk() {
  if (why_not.empty()) {
    (void)umount2(path.c_str(), MNT_DETACH);
  }
}

void drain_file(std::string_view text, size_t bufsize, const std::function<void(reader*)>& drain) {
  // A file in memory: read as one on disk is, without the disk's time.
  int fd = memfd_create("text", MFD_CLOEXEC);
  reader r;
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0 || !reader_init(&r, fd, bufsize)) {
    throw std::runtime_error("cannot set up a reader over a file in memory");
  }
  drain(&r);
  reader_free(&r);
  close(fd);
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

namespace {

// Writes what it can of the rest of input to *fd_in, closing it once all
// is sent or the reader has gone.
void feed(int* fd_in, std::string_view input, size_t* sent) {
  ssize_t put = write(*fd_in, input.data() + *sent, input.size() - *sent);
  if (put > 0) {
    *sent += static_cast<size_t>(put);
  }
  if (put < 0 || *sent == input.size()) {
    close(*fd_in);
    *fd_in = -1;
  }
}

// Appends what *fd has to sink, closing it at its end.
void drain_some(int* fd, std::string* sink) {
  char buf[4096];
  ssize_t got = read(*fd, buf, sizeof buf);
  if (got > 0) {
    sink->append(buf, static_cast<size_t>(got));
  } else {
    close(*fd);
    *fd = -1;
  }
}

// Feeds input to fd_in while draining fd_out and fd_err, so that neither
// side can block the other.
void pump(int fd_in, int fd_out, int fd_err, std::string_view input, run_result* res) {
  size_t sent = 0;
  if (input.empty()) {
    close(fd_in);
    fd_in = -1;
  }
  while (fd_out >= 0 || fd_err >= 0) {
    pollfd fds[3] = {{fd_in, POLLOUT, 0}, {fd_out, POLLIN, 0}, {fd_err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fd_in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      feed(&fd_in, input, &sent);
    }
    if (fd_out >= 0 && fds[1].revents != 0) {
      drain_some(&fd_out, &res->out);
    }
    if (fd_err >= 0 && fds[2].revents != 0) {
      drain_some(&fd_err, &res->err);
    }
  }
  if (fd_in >= 0) {
    close(fd_in);
  }
}

}  // namespace

namespace {

// In the child: opt's files bound over the system's, seen by it alone;
// false when that cannot be done.
bool bind_files(const run_options& opt) {
  if (opt.bind_over.empty()) {
    return true;
  }
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return false;
  }
  for (const auto& [what, where] : opt.bind_over) {
    if (mount(what.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return false;
    }
  }
  return true;
}

// In the child, between fork and exec: the limits and settings of opt.
void apply_options(const run_options& opt) {
  if (!bind_files(opt)) {
    _exit(126);
  }
  if (opt.as_limit != 0) {
    rlimit lim{static_cast<rlim_t>(opt.as_limit), static_cast<rlim_t>(opt.as_limit)};
    setrlimit(RLIMIT_AS, &lim);
  }
  if (opt.fsize_limit != 0) {
    rlimit lim{static_cast<rlim_t>(opt.fsize_limit), static_cast<rlim_t>(opt.fsize_limit)};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  if (opt.no_aslr) {
    personality(ADDR_NO_RANDOMIZE);
  }
  for (const std::string& e : opt.env) {
    putenv(const_cast<char*>(e.c_str()));  // the child execs right after
  }
  // The test itself may ignore these; the program must start as a shell
  // would start it.
  (void)signal(SIGPIPE, SIG_DFL);
  (void)signal(SIGXFSZ, SIG_DFL);
  for (int sig : opt.ignored) {
    (void)signal(sig, SIG_IGN);
  }
}

}  // namespace

void exec_program(const char* program) {
  const char* emulator = EMULATOR;
  if (*emulator != '\0') {
    execl(emulator, emulator, program, static_cast<char*>(nullptr));
  } else {
    execl(program, program, static_cast<char*>(nullptr));
  }
  _exit(127);
}

const char* why_no_address_limit() {
  if (kSanitized) {
    return "the sanitizers reserve more address space than any limit allows";
  }
  // Tried rather than assumed: qemu-user, for one, takes the limit and
  // ignores it.  The probe is a system call, which no compiler may leave
  // out (a malloc whose block is never used, it may: clang does).
  static const bool works = in_limited_child(64 << 20, [] {
                              void* p = mmap(nullptr, size_t{512} << 20, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                              return p == MAP_FAILED ? 0 : 1;
                            }) == 0;
  return works ? nullptr : "address-space limits do not take effect here";
}

run_result run_program(const std::string& program, std::string_view input, const std::string& cwd,
                       const run_options& opt) {
  // A program that ends without reading all of its input must not take
  // the test down with SIGPIPE.
  (void)signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  size_t filled = 0;
  if (opt.nonblocking) {
    // The flag belongs to the pipe's ends, which the child shares.
    (void)fcntl(in[0], F_SETFL, O_NONBLOCK);
    (void)fcntl(out[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'x');
    ssize_t put = 0;
    while ((put = write(out[1], chunk.data(), chunk.size())) > 0) {
      filled += static_cast<size_t>(put);
    }
  }
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    apply_options(opt);
    exec_program(program.c_str());
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run_result res;
  if (opt.delay_ms > 0) {
    usleep(static_cast<useconds_t>(opt.delay_ms) * 1000);
  }
  pump(in[1], out[0], err[0], input, &res);
  res.out.erase(0, filled);
  int wstatus = 0;
  rusage use{};
  while (wait4(pid, &wstatus, 0, &use) < 0 && errno == EINTR) {
  }
  res.peak_kib = use.ru_maxrss;
  res.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return res;
}

console start_console(const std::string& program, const std::string& cwd) {
  console c;
  c.pid = forkpty(&c.fd, nullptr, nullptr, nullptr);
  if (c.pid < 0) {
    throw std::runtime_error("forkpty failed");
  }
  if (c.pid == 0) {
    if (chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    exec_program(program.c_str());
  }
  return c;
}

namespace {

// One read from the terminal, waiting at most timeout_ms; false at the end
// of the program's output or on timeout.
bool read_some(console* c, int timeout_ms) {
  pollfd p{c->fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) {
    return false;
  }
  char buf[4096];
  ssize_t got = read(c->fd, buf, sizeof buf);
  if (got <= 0) {
    return false;  // EIO once the program has closed the terminal
  }
  c->screen.append(buf, static_cast<size_t>(got));
  return true;
}

}  // namespace

bool wait_for(console* c, const std::string& text, int timeout_ms) {
  while (c->screen.find(text) == std::string::npos) {
    if (!read_some(c, timeout_ms)) {
      return false;
    }
  }
  return true;
}

void type(console* c, const std::string& text) {
  if (write(c->fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot type at the terminal");
  }
}

int finish(console* c, int timeout_ms) {
  while (read_some(c, timeout_ms)) {
  }
  int wstatus = 0;
  if (waitpid(c->pid, &wstatus, WNOHANG) == 0) {
    kill(c->pid, SIGKILL);
    waitpid(c->pid, &wstatus, 0);
  }
  close(c->fd);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::vector<std::string> names_for_one_file(const scratch_dir& dir, const std::string& name) {
  if (symlink(name.c_str(), (dir / "soft").c_str()) != 0 ||
      link((dir / name).c_str(), (dir / "hard").c_str()) != 0) {
    throw std::runtime_error("cannot link to " + name);
  }
  return {dir / name, dir.path + "/./" + name, dir / "soft", dir / "hard"};
}

const char* why_not_runnable(const run_options& opt) {
  if (opt.bind_over.empty()) {
    return nullptr;
  }
  // Tried rather than assumed: a container may refuse mount namespaces to
  // root as well.
  static const bool can_bind = [] {
    pid_t pid = fork();
    if (pid == 0) {
      _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    }
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }();
  return can_bind ? nullptr
                  : "binding files over the system's needs a mount namespace of one's own (root)";
}
