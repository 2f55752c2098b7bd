// Both programs with one system call or allocation failed at a time, under
// a file-size limit, an address-space limit and on a real full disk, and
// with a stopping signal at each call in turn.  Whatever happens, a
// program writes nothing to standard error; it either succeeds (exit 0,
// no message) with exactly the right output, or says the one message that
// fits the failure (exit 0), or ends by the signal it was sent; after a
// failure or a signal numsort's output is empty and defscan's holds whole
// listed words only, a beginning of the right output that ends in a space
// (exactly those among the bytes that reached the file, where the test
// knows them), and where the cut back failed, blanks after them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "testutil.h"

namespace {

enum class expect {
  success,     // the run succeeds
  open_error,  // the run fails with the program's message for files it cannot open
  read_error,  // the run fails with the program's read message
  write_error,
  memory_error,
  signal,  // the run ends by the signal the row sends
};

struct program {
  const char* name;
  const char* path;
  std::string prompts;       // what it always writes first
  std::string asks_in;       // what it writes before it reads the names
  std::string big;           // an input of many read blocks
  std::string small;         // an input of few allocations
  const char* open_message;  // also when the names cannot be read
  const char* read_message;
  const char* write_message;
  const char* memory_message;
  bool keeps_whole_items;  // after a failure: whole items (defscan), or nothing
};

struct fault_case {
  const char* call;   // the call to fail, as the preloaded library names it
  const char* where;  // "in", "out", "stdin", "stdout" or "" (any call)
  const char* err;    // an errno name, "short", "one-short", or the signal(s) to send
  bool small;         // use the small input
  expect want;
  // Whether every call must give `want`; otherwise each run gives it or
  // succeeds, and at least one gives it.
  bool every_call = true;
  const char* only = nullptr;  // the one program that makes the call, if not both
};

// Each case is tried on every call of its kind that the program makes.
const fault_case kCases[] = {
    {"read", "in", "EIO", false, expect::read_error},
    {"read", "in", "EINTR", false, expect::success},
    {"read", "in", "short", false, expect::success},
    {"read", "stdin", "EINTR", false, expect::success},
    {"read", "stdin", "short", false, expect::success},
    // Standard input left non-blocking by another process.
    {"read", "stdin", "EAGAIN", false, expect::success},
    {"write", "out", "ENOSPC", false, expect::write_error},
    {"write", "out", "EIO", false, expect::write_error},
    {"write", "out", "EINTR", false, expect::success},
    {"write", "out", "short", false, expect::success},
    // numsort writes to standard output only to fail: see
    // MessagesSurviveInterruptedAndShortWrites.
    {"write", "stdout", "EINTR", false, expect::success, true, "defscan"},
    {"write", "stdout", "short", false, expect::success, true, "defscan"},
    {"write", "stdout", "one-short", false, expect::success, true, "defscan"},
    {"write", "stdout", "EAGAIN", false, expect::success, true, "defscan"},
    // The output is closed, then a spare descriptor that kept it open in
    // case that close failed: only the first close can lose data.
    {"close", "out", "EIO", false, expect::write_error, false},
    // Without that spare a failed close could not be undone: a failure.
    {"fcntl", "out", "EMFILE", false, expect::write_error},
    // The output is emptied once it is known to be another file than the
    // input: a failure there is a failure to open it.  (The cut back after
    // a failure is failed in Limits.FailedCutLeavesBlanks.)
    {"ftruncate", "out", "EIO", false, expect::open_error},
    // Standard input not ready at its first read (FAULT_UNREADY): the
    // program waits for it, and a failed wait is a failed read, so the
    // names are missing.
    {"poll", "stdin", "EINTR", false, expect::success},
    {"poll", "stdin", "ENOMEM", false, expect::open_error},
    {"poll", "stdin", "EIO", false, expect::open_error},
    {"malloc", "", "ENOMEM", true, expect::memory_error, false},
    // Only defscan grows memory with realloc (a name that straddles a
    // refill).
    {"realloc", "", "ENOMEM", true, expect::memory_error, false, "defscan"},
    {"mmap", "", "ENOMEM", true, expect::memory_error, false},
    // A refused remap is no shortage: the memory can still be had fresh.
    {"mremap", "", "EFAULT", false, expect::success},
    {"mremap", "", "ENOMEM", false, expect::success},
    // A stopping signal at each step of a run.
    {"read", "stdin", "SIGTERM", false, expect::signal},
    {"read", "in", "SIGINT", false, expect::signal},
    // At each of numsort's allocations, its scratch areas among them: none
    // comes after the output is complete.
    {"malloc", "", "SIGINT", true, expect::signal, true, "numsort"},
    {"write", "out", "SIGTERM", false, expect::signal},
    {"close", "out", "SIGHUP", false, expect::signal},
    // SIGTERM comes while the handler of SIGINT runs: it must wait, and
    // the run ends by SIGINT.
    {"write", "out", "SIGINT+SIGTERM", false, expect::signal},
};

std::string numbers(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = std::to_string(n) + "\n";
  for (int k = 0; k < n; ++k) {
    text += std::to_string(static_cast<int32_t>(rng())) + (k % 10 == 9 ? "\n" : " ");
  }
  // The last value ends the file, so that a failure of the read that
  // would find the end cuts that value short.
  text.pop_back();
  return text;
}

// n definitions and uses; with a long name, also one name that straddles
// the first refill of the read buffer.
std::string definitions(int n, bool long_name = false) {
  std::string text;
  if (long_name) {
    text += "#define LONG_" + std::string(70000, 'N') + "\n";
  }
  for (int k = 0; k < n; ++k) {
    text += "#define NAME_" + std::to_string(k) + " (NAME_" + std::to_string(k / 2) + " + 1)\n";
    text += "x = NAME_" + std::to_string(k / 3) + " " + std::to_string(k) + "; _\n";
  }
  return text + "NAME_1";
}

const program kPrograms[] = {
    {"numsort", NUMSORT_PATH, "", "", numbers(100000, 1), numbers(40, 2), "ERROR!\n", "ERROR!\n",
     "ERROR!\n", "ERROR!\n", false},
    {"defscan", DEFSCAN_PATH, "Please, enter your filein:  Please, enter your fileout:  ",
     "Please, enter your filein:  ", definitions(20000), definitions(300, true), "ERR_FOPEN",
     "ERR_READ", "ERR_WRITE", "ERR_MEMORY", true},
};

// Names for the parameterized tests' messages.
void PrintTo(const program& p, std::ostream* os) { *os << p.name; }
void PrintTo(const fault_case& c, std::ostream* os) {
  *os << c.call << " " << c.where << " " << c.err;
}

std::string real_path(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) != nullptr ? buf : p;
}

// A program run on one input in its own folder, and the output it gives
// when nothing fails.
struct setup {
  scratch_dir dir;
  std::string folder = real_path(dir.path);
  std::string in = folder + "/in";
  std::string out = folder + "/out";
  std::string names = in + "\n" + out + "\n";
  std::string want;
};

std::string target_of(const setup& s, const char* where) {
  std::string w = where;
  return w == "in"       ? s.in
         : w == "out"    ? s.out
         : w == "stdin"  ? "fd:0"
         : w == "stdout" ? "fd:1"
                         : "";
}

std::vector<std::string> fault_env(const setup& s, const fault_case& c, long nth) {
  std::vector<std::string> env = {
      std::string("LD_PRELOAD=") + FAULT_LIB_PATH, std::string("FAULT_CALL=") + c.call,
      "FAULT_FILE=" + target_of(s, c.where),       std::string("FAULT_ERRNO=") + c.err,
      "FAULT_NTH=" + std::to_string(nth),          "FAULT_COUNT=" + s.folder + "/count",
      "FAULT_WRITTEN=" + s.folder + "/written",
  };
  if (std::string(c.call) == "poll") {
    env.emplace_back("FAULT_UNREADY=1");  // or there is nothing to wait for
  }
  if (kSanitized) {
    // The preloaded library comes before the sanitizer's runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                  ":verify_asan_link_order=0");
  }
  return env;
}

// What is known of a failed or stopped run beyond the rule.
struct run_facts {
  // The bytes known to have reached the output when the run failed or was
  // stopped, or -1: its leftover is then exactly the whole items among
  // them.
  long long reached = -1;
  bool cut_failed = false;  // and the cut back failed: blanks follow, up to reached
};

// The leftover that facts f allow: the right output's whole items among
// the bytes that reached the file (none for numsort), and blanks for the
// rest of those bytes if the cut failed.
std::string exact_leftover(const program& p, const std::string& want, const run_facts& f) {
  auto reached = static_cast<size_t>(f.reached);
  size_t kept = 0;
  if (p.keeps_whole_items && reached > 0) {
    size_t space = want.rfind(' ', reached - 1);
    kept = space == std::string::npos ? 0 : space + 1;
  }
  std::string left = want.substr(0, kept);
  return f.cut_failed ? left + std::string(reached - kept, ' ') : left;
}

// Where a and b first differ, to say so in a message.
size_t first_difference(const std::string& a, const std::string& b) {
  auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<size_t>(d.first - a.begin());
}

// Checks what a failed or stopped run left in the output.
void check_leftover(const program& p, const setup& s, const std::string& what,
                    const run_facts& f = {}) {
  std::string got = read_file(s.out);
  if (f.reached >= 0) {
    std::string want = exact_leftover(p, s.want, f);
    EXPECT_TRUE(got == want) << what << ": the output holds " << got.size() << " bytes, not "
                             << want.size() << " (" << f.reached << " reached the file"
                             << (f.cut_failed ? ", the cut failed" : "") << "); they differ at "
                             << first_difference(got, want);
    return;
  }
  if (got == "<missing>" || got.empty()) {
    return;
  }
  if (!p.keeps_whole_items) {
    ADD_FAILURE() << what << ": the output holds " << got.size() << " bytes";
  } else if (s.want.compare(0, got.size(), got) != 0 || got.back() != ' ') {
    ADD_FAILURE() << what << ": the output is not whole listed words from the start";
  }
}

// Checks one run against the rule; returns the message it gave ("" for
// success).
std::string check_run(const program& p, const setup& s, const run_result& r,
                      const std::string& what, const run_facts& f = {}) {
  EXPECT_EQ(r.status, 0) << what;
  EXPECT_EQ(r.err, "") << what;
  if (r.out.rfind(p.prompts, 0) != 0) {
    ADD_FAILURE() << what << ": standard output '" << r.out << "'";
    return r.out;
  }
  std::string message = r.out.substr(p.prompts.size());
  if (message.empty()) {
    EXPECT_TRUE(read_file(s.out) == s.want) << what << ": success with the wrong output";
  } else {
    check_leftover(p, s, what, f);
  }
  return message;
}

// The signal that ends a run the row stops: the first it sends.
int signal_named(const std::string& name) {
  return name.rfind("SIGINT", 0) == 0 ? SIGINT : name == "SIGTERM" ? SIGTERM : SIGHUP;
}

// Checks a run that a signal of row c should have ended.
void check_stopped(const program& p, const setup& s, const run_result& r, const fault_case& c,
                   const run_facts& f, const std::string& what) {
  EXPECT_EQ(r.status, 128 + signal_named(c.err)) << what;
  EXPECT_EQ(r.err, "") << what;
  // Stopped while it reads the names, defscan has asked for only one.
  EXPECT_EQ(r.out, std::string(c.where) == "stdin" ? p.asks_in : p.prompts) << what;
  check_leftover(p, s, what, f);
}

// What the preloaded library recorded of the chosen write to the output:
// the bytes that the writes before it passed through.  Those the chosen
// write passed are not counted: a signal that comes right after it is
// handled before the program learns of them.
run_facts facts_of_run(const setup& s, const fault_case& c) {
  run_facts f;
  std::string record = read_file(s.folder + "/written");
  if (std::string(c.call) == "write" && std::string(c.where) == "out" && record != "<missing>") {
    f.reached = std::stoll(record);
  }
  return f;
}

// Writes the input and runs the program once without faults.
void prepare(const program& p, bool small, setup* s) {
  write_file(s->in, small ? p.small : p.big);
  run_result r = run_program(p.path, s->names, s->folder);
  EXPECT_EQ(r.out, p.prompts);
  s->want = read_file(s->out);
  EXPECT_GT(s->want.size(), 100U);
}

const char* message_for(const program& p, expect e) {
  switch (e) {
    case expect::success:
      return "";
    case expect::open_error:
      return p.open_message;
    case expect::read_error:
      return p.read_message;
    case expect::write_error:
      return p.write_message;
    case expect::memory_error:
      return p.memory_message;
    case expect::signal:
      break;
  }
  return "";
}

// Runs program p with call nth of row c's calls (of `calls` in all) made
// to fail or stopped, and checks the run; returns the failure message it
// gave ("" for success or a stop).
std::string run_nth(const program& p, const fault_case& c, const setup& s, long nth, long calls,
                    const std::string& label) {
  std::string what = label + ", call " + std::to_string(nth) + " of " + std::to_string(calls);
  // What a run leaves is its own: a run that fails before it opens the
  // output leaves none.
  (void)unlink(s.out.c_str());
  (void)unlink((s.folder + "/written").c_str());
  run_result r = run_program(p.path, s.names, s.folder, {.env = fault_env(s, c, nth)});
  run_facts f = facts_of_run(s, c);
  if (c.want != expect::signal) {
    return check_run(p, s, r, what, f);
  }
  // The output's last close (of a spare descriptor) comes once it is
  // complete: a signal then waits for the program to end.
  if (std::string(c.call) == "close" && nth == calls) {
    EXPECT_EQ(check_run(p, s, r, what, f), "") << what;
  } else {
    check_stopped(p, s, r, c, f, what);
  }
  return "";
}

// Counts the calls of row c's kind that p makes on a run that succeeds.
long count_calls(const program& p, const fault_case& c, const setup& s, const std::string& label) {
  run_result counted = run_program(p.path, s.names, s.folder, {.env = fault_env(s, c, 0)});
  check_run(p, s, counted, label + " (counting)");
  std::string count = read_file(s.folder + "/count");
  return count == "<missing>" ? 0 : std::stol(count);
}

// The signal this system delivers first of SIGINT and SIGTERM when both
// are pending at once, as the row that sends both leaves them: Linux
// takes the lower number first; qemu-riscv64 (7.2) takes SIGTERM.  Asked
// of a child that blocks both, sends both, and lets them go.
int first_of_two_pending() {
  pid_t child = fork();
  if (child == 0) {
    struct sigaction sa {};
    sa.sa_handler = [](int sig) { _exit(sig); };
    sigfillset(&sa.sa_mask);
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    (void)sigprocmask(SIG_BLOCK, &both, nullptr);
    (void)sigaction(SIGINT, &sa, nullptr);
    (void)sigaction(SIGTERM, &sa, nullptr);
    (void)kill(getpid(), SIGINT);
    (void)kill(getpid(), SIGTERM);
    (void)sigprocmask(SIG_UNBLOCK, &both, nullptr);
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                               : -1;
}

void run_case(const program& p, const fault_case& c) {
  if (std::string(c.err) == "SIGINT+SIGTERM" && first_of_two_pending() != SIGINT) {
    GTEST_SKIP() << "this system delivers SIGTERM before SIGINT when both are pending, so "
                    "the run ends by SIGTERM";
  }
#if !defined(HAVE_MREMAP)
  if (std::string(c.call) == "mremap") {
    GTEST_SKIP() << "this build grows its memory by copying, without mremap";
  }
#endif
  setup s;
  prepare(p, c.small, &s);
  std::string label = std::string(p.name) + " " + c.call + " " + c.where + " " + c.err;
  long calls = count_calls(p, c, s, label);
  ASSERT_GT(calls, 0) << label << ": the program never makes the call";
  int failures = 0;
  for (long nth = 1; nth <= calls; ++nth) {
    std::string message = run_nth(p, c, s, nth, calls, label);
    if (!message.empty()) {
      EXPECT_EQ(message, message_for(p, c.want)) << label << ", call " << nth;
      failures++;
    } else if (c.want != expect::success && c.want != expect::signal && c.every_call) {
      ADD_FAILURE() << label << ", call " << nth << ": the failure went unreported";
    }
  }
  if (c.want != expect::success && c.want != expect::signal) {
    EXPECT_GT(failures, 0) << label << ": no failure was ever reported";
  }
}

class Faults : public testing::TestWithParam<std::tuple<program, fault_case>> {};

TEST_P(Faults, EachCallInTurn) { run_case(std::get<0>(GetParam()), std::get<1>(GetParam())); }

std::string case_name(const testing::TestParamInfo<Faults::ParamType>& info) {
  const program& p = std::get<0>(info.param);
  const fault_case& c = std::get<1>(info.param);
  std::string n = std::string(p.name) + "_" + c.call + "_" + c.where + "_" + c.err;
  for (char& ch : n) {
    ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
  }
  return n;
}

// Every row with every program that makes its call.
std::vector<std::tuple<program, fault_case>> table() {
  std::vector<std::tuple<program, fault_case>> rows;
  for (const fault_case& c : kCases) {
    for (const program& p : kPrograms) {
      if (c.only == nullptr || std::string(c.only) == p.name) {
        rows.emplace_back(p, c);
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(table()), case_name);

TEST(Faults, MessagesSurviveInterruptedAndShortWrites) {
  for (const program& p : kPrograms) {
    for (const char* err : {"EINTR", "short", "one-short", "EAGAIN"}) {
      for (long nth = 1; nth <= 3; ++nth) {
        setup s;
        fault_case c{"write", "stdout", err, false, expect::success};
        run_result r =
            run_program(p.path, "nope " + s.out, s.folder, {.env = fault_env(s, c, nth)});
        EXPECT_EQ(r.out, p.prompts + (p.prompts.empty() ? "ERROR!\n" : "ERR_FOPEN"))
            << p.name << " " << err << " " << nth;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
      }
    }
  }
}

TEST(Faults, InputOfUnknownIdentityTouchesNothing) {
  // When the input opens but cannot be told apart from the output, the
  // output might be the input: it must not be emptied.
  for (const program& p : kPrograms) {
    setup s;
    prepare(p, true, &s);
    fault_case c{"fstat", "in", "EIO", true, expect::success};
    run_result r = run_program(p.path, s.names, s.folder, {.env = fault_env(s, c, 1)});
    EXPECT_EQ(r.out, p.prompts + (p.prompts.empty() ? "ERROR!\n" : "ERR_FOPEN")) << p.name;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(s.out) == s.want) << p.name << ": the output was touched";
  }
}

TEST(Faults, AnOutputNameSwappedForTheInputAtItsOpenIsRefused) {
  // The name is checked, then opened: if another process makes it a link
  // to the input in between, the file opened must still be told apart
  // before it is emptied.
  for (const program& p : kPrograms) {
    setup s;
    write_file(s.in, p.small);
    std::vector<std::string> env =
        fault_env(s, {"open", "out", "EIO", true, expect::open_error}, 1);
    env.push_back("FAULT_LINK=" + s.in);
    run_result r = run_program(p.path, s.names, s.folder, {.env = env});
    EXPECT_EQ(r.out, p.prompts + p.open_message) << p.name;
    EXPECT_EQ(r.status, 0) << p.name;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_TRUE(read_file(s.in) == p.small) << p.name << ": the input was touched";
    EXPECT_EQ(std::filesystem::hard_link_count(s.in), 2U) << p.name << ": no link was made";
  }
}

TEST(Faults, AStopSignalIgnoredAtStartStaysIgnored) {
  // As under nohup: a SIGHUP while writing changes nothing.
  for (const program& p : kPrograms) {
    setup s;
    prepare(p, false, &s);
    fault_case c{"write", "out", "SIGHUP", false, expect::success};
    run_options opt{.env = fault_env(s, c, 1), .ignored = {SIGHUP}};
    run_result r = run_program(p.path, s.names, s.folder, opt);
    EXPECT_EQ(check_run(p, s, r, p.name), "");
  }
}

class Limits : public testing::TestWithParam<program> {};

TEST_P(Limits, FileSizeLimitIsAWriteError) {
  const program& p = GetParam();
  setup s;
  prepare(p, false, &s);
  run_result r = run_program(p.path, s.names, s.folder, {.fsize_limit = 100 << 10});
  EXPECT_EQ(check_run(p, s, r, "ulimit -f 100"), p.write_message);
}

TEST_P(Limits, FailedCutLeavesBlanks) {
  // The output's second ftruncate is the cut back after the write that
  // the limit stopped; where it fails, what is not kept is blanked.
  const program& p = GetParam();
  setup s;
  prepare(p, false, &s);
  constexpr long long kLimit = 100 << 10;
  fault_case c{"ftruncate", "out", "EIO", false, expect::write_error};
  run_result r =
      run_program(p.path, s.names, s.folder, {.fsize_limit = kLimit, .env = fault_env(s, c, 2)});
  std::string count = read_file(s.folder + "/count");
  EXPECT_GE(count == "<missing>" ? 0 : std::stol(count), 2) << "the cut was never failed";
  // A write that would cross the limit is cut short at it, so the file
  // reached exactly the limit.
  run_facts f{.reached = kLimit, .cut_failed = true};
  EXPECT_EQ(check_run(p, s, r, "ulimit -f 100, the cut failed", f), p.write_message);
}

TEST_P(Limits, RealFullDiskIsAWriteErrorThatFreesItsBlocks) {
  const program& p = GetParam();
  setup s;
  prepare(p, false, &s);
  small_disk disk(s.dir / "disk", 64 << 10);
  if (!disk.why_not.empty()) {
    GTEST_SKIP() << disk.why_not;
  }
  // Half of the disk taken by another file; the output needs more than
  // the rest.
  write_file(disk.path + "/other", std::string(32 << 10, 'x'));
  std::string out = disk.path + "/out";
  run_result r = run_program(p.path, s.in + "\n" + out + "\n", s.folder);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, p.prompts + p.write_message);
  std::string got = read_file(out);
  if (p.keeps_whole_items) {
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.back(), ' ');
    EXPECT_TRUE(s.want.compare(0, got.size(), got) == 0) << "not whole listed words";
  } else {
    EXPECT_EQ(got, "");
    // The cut gave the space back: the disk takes the other file again.
    write_file(disk.path + "/again", std::string(16 << 10, 'y'));
  }
}

// Whether the loader refused to start the program (no room for it and its
// libraries): told by what every started run does, not by what one
// loader's version prints.  No run of ours ends with status 127, and a
// started defscan writes its first prompt however little memory it gets.
bool never_started(const run_result& r) { return r.status == 127 && r.out.empty(); }

TEST_P(Limits, AddressSpaceLimitIsAMemoryError) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  const program& p = GetParam();
  setup s;
  prepare(p, false, &s);
  bool refused = false;
  // From roomy down to too small for the loader, in steps of 256 KiB.
  for (unsigned long long kib = 16 << 10; kib >= 1024; kib -= 256) {
    run_result r = run_program(p.path, s.names, s.folder, {.as_limit = kib << 10});
    if (never_started(r)) {
      break;
    }
    std::string message = check_run(p, s, r, "ulimit -v " + std::to_string(kib));
    if (!message.empty()) {
      EXPECT_EQ(message, p.memory_message) << kib << " KiB";
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
}

// A job far larger than `big`: numsort 2,000,000 values (8 MB for the
// list and as much for the largest scratch area), defscan 40,000 unrelated
// names (an index of over 200 MB).
std::string large_job(const program& p) {
  return p.keeps_whole_items ? unrelated_definitions(9) : numbers(2000000, 3);
}

// Writes the large job and runs it once without limits, for its output.
void prepare_large(const program& p, setup* s) {
  write_file(s->in, large_job(p));
  ASSERT_EQ(run_program(p.path, s->names, s->folder).out, p.prompts);
  s->want = read_file(s->out);
}

TEST_P(Limits, LargeJobUnderAddressSpaceLimits) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  const program& p = GetParam();
  setup s;
  prepare_large(p, &s);
  // From a roomy limit down to a tiny one, every run either succeeds with
  // the whole output or says the memory message and leaves what a failure
  // leaves; both outcomes must occur.
  bool done = false;
  bool refused = false;
  for (unsigned long long mib : {512U, 128U, 40U, 32U, 28U, 24U, 20U, 16U, 12U, 8U, 4U}) {
    (void)unlink(s.out.c_str());
    run_result r = run_program(p.path, s.names, s.folder, {.as_limit = mib << 20});
    if (never_started(r)) {
      continue;  // too small for the loader to start the program at all
    }
    std::string message = check_run(p, s, r, "ulimit -v " + std::to_string(mib << 10));
    if (message.empty()) {
      done = true;
    } else {
      EXPECT_EQ(message, p.memory_message) << mib << " MiB";
      refused = true;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_TRUE(refused);
}

// A machine smaller than it is, as the programs read it: a meminfo, the
// control groups' files, or both, bound over the real ones for one run.
struct small_machine {
  const char* name;
  const char* meminfo;  // /proc/meminfo, or null for the real one
  const char* groups;   // /proc/self/cgroup, or null for the real groups
  // The files of the control groups' folder (/sys/fs/cgroup), each path
  // and what it holds.
  std::vector<std::pair<std::string, std::string>> files;
  bool fits;  // whether large_job fits in what it can give
};

const std::string k20MiB = std::to_string(20 << 20);
const std::string k2GiB = std::to_string(size_t{2} << 30);

// Under each, large_job (some 16 MiB for numsort, half of it its scratch
// area, over 200 MB for defscan) either runs as on a large machine, or
// fails with the memory message, never ended by the kernel.  Less than
// 20 MiB leaves room for numsort's list, but not for the list and the
// scratch area.
const small_machine kSmallMachines[] = {
    {"available",
     "MemTotal: 65536 kB\nMemAvailable: 20480 kB\nSwapFree: 0 kB\n",
     nullptr,
     {},
     false},
    // Swap is memory the system can give.
    {"available_and_swap",
     "MemAvailable: 20480 kB\nSwapTotal: 8388608 kB\nSwapFree: 8388608 kB\n",
     nullptr,
     {},
     true},
    {"v2_limit",
     nullptr,
     "0::/job\n",
     {{"cgroup.controllers", "memory\n"}, {"job/memory.max", k20MiB}, {"job/memory.current", "0"}},
     false},
    // The limit of a group above bounds the groups below it.
    {"v2_parent_limit",
     nullptr,
     "0::/a/job\n",
     {{"cgroup.controllers", "memory\n"},
      {"a/memory.max", k20MiB},
      {"a/memory.current", "0"},
      {"a/job/memory.max", "max\n"},
      {"a/job/memory.current", "0"}},
     false},
    // A group full of file pages the kernel can drop still has room.
    {"v2_full_of_cache",
     nullptr,
     "0::/job\n",
     {{"cgroup.controllers", "memory\n"},
      {"job/memory.max", k2GiB},
      {"job/memory.current", k2GiB},
      {"job/memory.stat", "anon 0\nfile " + k2GiB + "\ninactive_file " + k2GiB + "\n"}},
     true},
    // The swap a v2 group may still take is its own limit's, not all there is.
    {"v2_swap_limit",
     "MemAvailable: 20480 kB\nSwapFree: 8388608 kB\n",
     "0::/job\n",
     {{"cgroup.controllers", "memory\n"},
      {"job/memory.max", k2GiB},
      {"job/memory.current", k2GiB},
      {"job/memory.stat", "inactive_file " + k20MiB + "\n"},
      {"job/memory.swap.max", "0\n"},
      {"job/memory.swap.current", "0\n"}},
     false},
    // v1's controllers may share a hierarchy, named together.
    {"v1_limit",
     nullptr,
     "5:cpu,cpuacct:/\n4:memory,blkio:/job\n",
     {{"memory/job/memory.limit_in_bytes", k20MiB}, {"memory/job/memory.usage_in_bytes", "0"}},
     false},
    // A v1 group at its limit, but of file pages it can drop.
    {"v1_full_of_cache",
     nullptr,
     "4:memory:/job\n",
     {{"memory/job/memory.limit_in_bytes", k2GiB},
      {"memory/job/memory.usage_in_bytes", k2GiB},
      {"memory/job/memory.stat", "cache " + k2GiB + "\ntotal_inactive_file " + k2GiB + "\n"}},
     true},
    // v1's bound on memory and swap together, with free swap to spare.
    {"v1_memsw_limit",
     "MemAvailable: 8388608 kB\nSwapFree: 8388608 kB\n",
     "4:memory:/job\n",
     {{"memory/job/memory.limit_in_bytes", k2GiB},
      {"memory/job/memory.usage_in_bytes", "0"},
      {"memory/job/memory.memsw.limit_in_bytes", k20MiB},
      {"memory/job/memory.memsw.usage_in_bytes", "0"}},
     false},
};

// The files of m in folder, and what run_options binds over with them.
std::vector<std::pair<std::string, std::string>> pretend(const small_machine& m,
                                                         const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> binds;
  if (m.meminfo != nullptr) {
    write_file(folder + "/meminfo", m.meminfo);
    binds.emplace_back(folder + "/meminfo", "/proc/meminfo");
  }
  if (m.groups != nullptr) {
    write_file(folder + "/cgroup", m.groups);
    binds.emplace_back(folder + "/cgroup", "/proc/self/cgroup");
    std::string root = folder + "/groups";
    for (const auto& [path, text] : m.files) {
      std::string file = root;
      file.append("/").append(path);
      std::filesystem::create_directories(file.substr(0, file.rfind('/')));
      write_file(file, text);
    }
    std::filesystem::create_directories(root);
    binds.emplace_back(root, "/sys/fs/cgroup");
  }
  return binds;
}

// Why the programs of this build read no machine's figures, or null.
const char* why_no_figures() {
#if defined(HAVE_LINUX_MEMORY_FIGURES)
  return nullptr;
#else
  return "this build reads no Linux memory figures (PLAIN_PLATFORM)";
#endif
}

TEST_P(Limits, ASmallMachineIsAMemoryErrorNotTheKernelsKill) {
  if (const char* why = why_no_figures()) {
    GTEST_SKIP() << why;
  }
  const program& p = GetParam();
  setup s;
  prepare_large(p, &s);
  for (const small_machine& m : kSmallMachines) {
    run_options opt{.bind_over = pretend(m, s.folder)};
    if (const char* why = why_not_runnable(opt)) {
      GTEST_SKIP() << why;
    }
    (void)unlink(s.out.c_str());
    run_result r = run_program(p.path, s.names, s.folder, opt);
    ASSERT_NE(r.status, 126) << m.name << ": the files could not be bound";
    std::string message = check_run(p, s, r, m.name);
    EXPECT_EQ(message, m.fits ? "" : p.memory_message) << m.name;
  }
}

// A real job far past the budget of a machine that says it has 200 MiB:
// numsort 100,000,000 values (400 MB for the list alone), defscan names
// of 16 random letters (some 34 bytes of index a byte of them).  Each
// fails with its message before it holds what the machine has.
TEST_P(Limits, ARealJobStopsAtTheBudgetBeforeTheMachineRunsOut) {
  if (const char* why = why_no_figures()) {
    GTEST_SKIP() << why;
  }
  const program& p = GetParam();
  setup s;
  const size_t machine = size_t{200} << 20;
  std::string meminfo = "MemAvailable: " + std::to_string(machine >> 10) + " kB\nSwapFree: 0 kB\n";
  small_machine m{"200 MiB", meminfo.c_str(), nullptr, {}, false};
  run_options opt{.bind_over = pretend(m, s.folder)};
  if (const char* why = why_not_runnable(opt)) {
    GTEST_SKIP() << why;
  }
  // Written a piece at a time: the test's own memory would count in the
  // run's peak, from the fork on.
  // defscan lists each name where it is defined, and nothing else.
  FILE* f = fopen(s.in.c_str(), "wb");
  FILE* names = fopen((s.folder + "/want").c_str(), "wb");
  ASSERT_TRUE(f != nullptr && names != nullptr);
  std::string piece;
  std::string name;
  std::mt19937 rng(11);
  for (int k = 0; k < 100; ++k) {
    piece.clear();
    if (p.keeps_whole_items) {
      for (int line = 0; line < 15000; ++line) {
        name.clear();
        for (int c = 0; c < 16; ++c) {
          name += static_cast<char>('a' + rng() % 26);
        }
        piece += "#define " + name + "\n";
        name += ' ';
        ASSERT_EQ(fwrite(name.data(), 1, name.size(), names), name.size());
      }
    } else {
      piece = k == 0 ? "100000000\n" : "";
      for (int v = 0; v < 1000000; ++v) {
        piece += "1 ";
      }
    }
    ASSERT_EQ(fwrite(piece.data(), 1, piece.size(), f), piece.size());
  }
  ASSERT_TRUE(fclose(f) == 0 && fclose(names) == 0);
  run_result r = run_program(p.path, s.names, s.folder, opt);
  ASSERT_NE(r.status, 126) << "the files could not be bound";
  s.want = p.keeps_whole_items ? read_file(s.folder + "/want") : "";
  EXPECT_EQ(check_run(p, s, r, m.name), p.memory_message);
  // (Where the sanitizers' shadow memory or an emulator's own memory counts
  // in the peak, only the message can be held.)
  if (!kSanitized && *EMULATOR == '\0') {
    EXPECT_LT(static_cast<size_t>(r.peak_kib) << 10, machine);
  }
}

TEST_P(Limits, AStopSignalBlanksAnOutputThatRefusesToShrink) {
  // A memory file sealed against shrinking, named through /proc, and a
  // stopping signal right after the first write to it: the handler's cut
  // fails, so what it does not keep must be blanked.
  const program& p = GetParam();
  setup s;
  prepare(p, false, &s);
  int fd = memfd_create("out", MFD_ALLOW_SEALING);
  if (fd < 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
    GTEST_SKIP() << "no sealed memory files here";
  }
  std::string out = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  fault_case c{"write", "", "SIGTERM", false, expect::signal};
  std::vector<std::string> env = fault_env(s, c, 1);
  for (std::string& e : env) {
    e = e.rfind("FAULT_FILE=", 0) == 0 ? "FAULT_FILE=/memfd:out (deleted)" : e;
  }
  run_result r = run_program(p.path, s.in + "\n" + out + "\n", s.folder, {.env = env});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "");
  std::string got(s.want.size(), '?');
  got.resize(static_cast<size_t>(std::max<ssize_t>(pread(fd, got.data(), got.size(), 0), 0)));
  close(fd);
  // The signal came before the first write was known to have ended, so
  // nothing is kept: every byte that reached the file is a blank.
  EXPECT_GT(got.size(), 0U) << "the signal came before any write";
  EXPECT_EQ(got.find_first_not_of(' '), std::string::npos) << got.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Both, Limits, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<program>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
