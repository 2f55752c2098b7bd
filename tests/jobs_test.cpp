// Both file jobs, sort_file and list_defines, called directly where their
// files fail them: one that cannot be opened, an input that cannot be read,
// an output that cannot be written.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <string>
#include <vector>

#include "io.h"
#include "list_defines.h"
#include "mem.h"
#include "sort_file.h"
#include "stop.h"
#include "testutil.h"

namespace {

// A job's file run, its status as a plain number.
struct job {
  const char* name;
  int (*run)(file_names names, size_t bufsize);
};

const job kSort = {"numsort", [](file_names names, size_t bufsize) {
                     return static_cast<int>(sort_file(names, bufsize));
                   }};
const job kList = {"defscan", [](file_names names, size_t bufsize) {
                     return static_cast<int>(list_defines(names, bufsize));
                   }};

// One run in a fresh scratch directory, where "in" holds text and "out"
// holds "old" beforehand.  Names are taken in that directory unless they
// are absolute.
struct job_case {
  const job* who;
  const char* situation;
  std::string text;
  const char* in;
  const char* out;
  size_t bufsize;
  int status;
  const char* file;  // the file to look at afterwards, or nullptr for none
  const char* want;  // its bytes, or "<missing>"
};

// About 120 KB of output from each job: through the default buffer the
// write fails while output is still being made; through 1 MiB it fails
// only when the buffer is flushed at the end, and must be seen there too.
std::string many_numbers() {
  std::string text = "20000";
  for (int k = 0; k < 20000; ++k) {
    text += ' ';
    text += std::to_string(100000 + k);
  }
  return text;
}

std::string many_names() {
  std::string text = "#define A";
  for (int k = 0; k < 60000; ++k) {
    text += " A";
  }
  return text;
}

// Which files open is the shared file pair's (io_test); each job reports
// each refusal as one status and leaves the files as the pair left them.
std::vector<job_case> failure_cases() {
  const size_t big = 1 << 20;
  return {
      {&kSort, "input missing", "2 2 1", "nope", "out", kFileBufferSize, sort_open_failed, "out",
       ""},
      {&kList, "input missing", "#define A 1", "nope", "out", kFileBufferSize, list_open_failed,
       "out", ""},
      {&kSort, "output in a missing folder", "2 2 1", "in", "no/such/out", kFileBufferSize,
       sort_open_failed, "no/such/out", "<missing>"},
      {&kList, "output in a missing folder", "#define A 1", "in", "no/dir/out", kFileBufferSize,
       list_open_failed, "no/dir/out", "<missing>"},
      {&kSort, "same file twice", "2 2 1", "in", "./in", kFileBufferSize, sort_open_failed, "in",
       "2 2 1"},
      {&kList, "same file twice", "#define A 1", "in", "./in", kFileBufferSize, list_open_failed,
       "in", "#define A 1"},
      {&kSort, "input a directory", "", ".", "out", kFileBufferSize, sort_read_failed, "out", ""},
      {&kList, "input a directory", "", ".", "out", kFileBufferSize, list_read_failed, "out", ""},
      {&kSort, "/dev/full, small output", "2 2 1", "in", "/dev/full", kFileBufferSize,
       sort_write_failed, nullptr, nullptr},
      {&kList, "/dev/full, small output", "#define A A A", "in", "/dev/full", kFileBufferSize,
       list_write_failed, nullptr, nullptr},
      {&kList, "/dev/full, small output, 1-byte buffer", "#define A A A", "in", "/dev/full", 1,
       list_write_failed, nullptr, nullptr},
      {&kSort, "/dev/full, large output", many_numbers(), "in", "/dev/full", kFileBufferSize,
       sort_write_failed, nullptr, nullptr},
      {&kList, "/dev/full, large output", many_names(), "in", "/dev/full", kFileBufferSize,
       list_write_failed, nullptr, nullptr},
      {&kSort, "/dev/full, large output, 1 MiB buffer", many_numbers(), "in", "/dev/full", big,
       sort_write_failed, nullptr, nullptr},
      {&kList, "/dev/full, large output, 1 MiB buffer", many_names(), "in", "/dev/full", big,
       list_write_failed, nullptr, nullptr},
  };
}

std::string path_of(const scratch_dir& dir, const char* name) {
  return name[0] == '/' ? std::string(name) : dir / name;
}

TEST(FileJobs, Failures) {
  for (const job_case& c : failure_cases()) {
    scratch_dir dir;
    write_file(dir / "in", c.text);
    write_file(dir / "out", "old");
    const std::string in = path_of(dir, c.in);
    const std::string out = path_of(dir, c.out);
    EXPECT_EQ(c.who->run({.in = in.c_str(), .out = out.c_str()}, c.bufsize), c.status)
        << c.who->name << ": " << c.situation;
    // Whatever it took of the memory budget it gave back, also on the way
    // out of a failure: a process may run job after job.
    EXPECT_EQ(budget_taken(), 0U) << c.who->name << ": " << c.situation;
    if (c.file != nullptr) {
      EXPECT_EQ(read_file(dir / c.file), c.want) << c.who->name << ": " << c.situation;
    }
  }
}

// The two jobs one after the other in one process, as a caller other
// than the programs' mains might run them, after the stop handler is set:
// each gives its whole output, and after the first success the stopping
// signals stay blocked, as the jobs' contracts say.  In a child process,
// which the handler and the mask are then confined to.
#if !defined(_WIN32)
int two_jobs(const scratch_dir& dir) {
  stop_signals_catch();
  if (sort_file({.in = (dir / "numbers").c_str(), .out = (dir / "sorted").c_str()}) != sort_ok) {
    return 1;
  }
  sigset_t now;
  if (sigprocmask(SIG_SETMASK, nullptr, &now) != 0 || sigismember(&now, SIGTERM) != 1) {
    return 2;
  }
  bool listed =
      list_defines({.in = (dir / "source").c_str(), .out = (dir / "names").c_str()}) == list_ok;
  return listed ? 0 : 3;
}
#endif

TEST(FileJobs, TwoJobsInOneProcessAfterTheStopHandlerIsSet) {
#if defined(_WIN32)
  GTEST_SKIP() << "checks the signal mask in a forked child; Windows has neither (its stop handler "
                  "is tested in WindowsStop)";
#else
  scratch_dir dir;
  write_file(dir / "numbers", "3 2 -1 1");
  write_file(dir / "source", "#define AB 1 A B x");
  pid_t pid = fork();
  if (pid == 0) {
    _exit(two_jobs(dir));
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child status " << st;
  EXPECT_EQ(read_file(dir / "sorted"), "-1 1 2 ");
  EXPECT_EQ(read_file(dir / "names"), "AB A B ");
#endif
}

}  // namespace
