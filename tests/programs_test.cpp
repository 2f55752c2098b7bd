// Both programs run as callers and hostile surroundings run them: what
// both say and leave when names are missing or files fail them, names
// that straddle a refill or run on without end, descriptors left
// non-blocking, stopping signals from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io.h"
#include "testutil.h"

namespace {

struct program {
  const char* name;
  const char* path;
  std::string prompts;
  std::string open_message;   // what a file that cannot be opened gives
  std::string read_message;   // what a failed read gives
  std::string write_message;  // what a failed write gives
  std::string in;             // an input, and the output it gives
  std::string want;
  bool keeps_whole_items;  // after a failure: whole items (defscan), or nothing
};

const program kPrograms[] = {
    {"numsort", NUMSORT_PATH, "", "ERROR!\n", "ERROR!\n", "ERROR!\n", "3 2 -1 1", "-1 1 2 ", false},
    {"defscan", DEFSCAN_PATH, "Please, enter your filein:  Please, enter your fileout:  ",
     "ERR_FOPEN", "ERR_READ", "ERR_WRITE", "#define AB 1 A B x", "AB A B ", true},
};

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// What a run says after the prompts.
enum class says { nothing, open_failed, read_failed, write_failed };
// What the file looked at afterwards holds.
enum class holds { nothing, the_input, the_output };

// One run of each program in a fresh scratch directory.
struct run_case {
  const char* situation;
  const char* names;    // standard input
  bool with_input;      // whether "in" holds the program's input beforehand
  const char* old_out;  // what "out" holds beforehand, or nullptr for no "out"
  const char* file;     // the file looked at afterwards, or nullptr for none
  says message;
  holds left;
  std::set<std::string> files;  // everything in the directory afterwards
};

const run_case kRunCases[] = {
    {"creates the output",
     "in out\n",
     true,
     nullptr,
     "out",
     says::nothing,
     holds::the_output,
     {"in", "out"}},
    {"replaces a longer output",
     "in out\n",
     true,
     "old content, longer than the new",
     "out",
     says::nothing,
     holds::the_output,
     {"in", "out"}},
    {"missing input",
     "nope out\n",
     false,
     nullptr,
     "out",
     says::open_failed,
     holds::nothing,
     {"out"}},
    {"missing input, old output",
     "nope out\n",
     false,
     "old",
     "out",
     says::open_failed,
     holds::nothing,
     {"out"}},
    {"input is a directory",
     ". out\n",
     false,
     nullptr,
     "out",
     says::read_failed,
     holds::nothing,
     {"out"}},
    {"same file", "in ./in\n", true, nullptr, "in", says::open_failed, holds::the_input, {"in"}},
#if !defined(_WIN32)
    {"full disk",
     "in /dev/full\n",
     true,
     nullptr,
     "in",
     says::write_failed,
     holds::the_input,
     {"in"}},
#endif
    // Standard input ends before two names: no file is touched.
    {"no names", "", true, nullptr, "in", says::open_failed, holds::the_input, {"in"}},
    {"one name", "in\n", true, nullptr, "in", says::open_failed, holds::the_input, {"in"}},
    {"one name of no file",
     "only-one",
     false,
     nullptr,
     nullptr,
     says::open_failed,
     holds::nothing,
     {}},
};

std::string said(const program& p, says message) {
  return message == says::open_failed    ? p.open_message
         : message == says::read_failed  ? p.read_message
         : message == says::write_failed ? p.write_message
                                         : "";
}

std::string content(const program& p, holds left) {
  return left == holds::the_input ? p.in : left == holds::the_output ? p.want : "";
}

void check_run(const program& p, const run_case& c) {
  scratch_dir dir;
  if (c.with_input) {
    write_file(dir / "in", p.in);
  }
  if (c.old_out != nullptr) {
    write_file(dir / "out", c.old_out);
  }
  run_result r = run_program(p.path, c.names, dir.path);
  std::string what = std::string(p.name) + ": " + c.situation;
  EXPECT_EQ(r.out, p.prompts + said(p, c.message)) << what;
  EXPECT_EQ(r.err, "") << what;
  EXPECT_EQ(r.status, 0) << what;
  if (c.file != nullptr) {
    EXPECT_EQ(read_file(dir / c.file), content(p, c.left)) << what;
  }
  EXPECT_EQ(files_in(dir.path), c.files) << what;
}

TEST(Programs, Cases) {
  for (const program& p : kPrograms) {
    for (const run_case& c : kRunCases) {
      check_run(p, c);
    }
  }
}

TEST(Programs, NamesThatStraddleARefillOnADirtyHeap) {
  // Standard input is read kStdinBufferSize bytes at a time: the first
  // name begins just before, at, and just after the end of the first
  // block.  A heap that hands out dirty memory shows a name that is not cut
  // where it ends.
  for (const program& p : kPrograms) {
    for (size_t blanks : {kStdinBufferSize - 2, kStdinBufferSize - 1, kStdinBufferSize}) {
      scratch_dir dir;
      write_file(dir / "in", p.in);
      run_result r = run_program(p.path, std::string(blanks, ' ') + "in out\n", dir.path,
                                 {.env = {"MALLOC_PERTURB_=165"}});
      std::string what = std::string(p.name) + ", " + std::to_string(blanks) + " blanks";
      EXPECT_EQ(r.out, p.prompts) << what;
      EXPECT_EQ(read_file(dir / "out"), p.want) << what;
      EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"in", "out"})) << what;
    }
  }
}

TEST(Programs, LongFileNames) {
  // Names of 321 bytes, on one line and on two.  One path component
  // cannot be that long, so the files sit in a folder with a long name.
  for (const program& p : kPrograms) {
    for (const char* between : {" ", "\n"}) {
      scratch_dir dir;
      std::string sub(200, 'd');
      ASSERT_TRUE(std::filesystem::create_directory(dir / sub));
      std::string in = sub + "/" + std::string(120, 'i');
      std::string out = sub + "/" + std::string(120, 'o');
      write_file(dir / in, p.in);
      std::string names = in;
      names.append(between).append(out).append("\n");
      run_result r = run_program(p.path, names, dir.path);
      EXPECT_EQ(r.out, p.prompts) << p.name;
      EXPECT_EQ(read_file(dir / out), p.want) << p.name;
    }
  }
}

TEST(Programs, ANameOfPathMaxBytesOrMoreCannotBeOpened) {
#if defined(_WIN32)
  GTEST_SKIP() << "Linux's PATH_MAX; the Windows limit has its own row in WindowsNames";
#else
  // "./" repeated leads to the same file, so a name cut short would open
  // a real one.  4095 bytes is the longest path the system takes.
  std::string longest;
  while (longest.size() < 4095 - 5) {
    longest += "./";
  }
  longest += ".//in";
  ASSERT_EQ(longest.size(), 4095U);
  std::string too_long = longest.substr(0, 4093) + "in" + std::string(3000, 'x');
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", p.in);
    run_result ok = run_program(p.path, longest + " out", dir.path);
    EXPECT_EQ(ok.out, p.prompts) << p.name;
    EXPECT_EQ(read_file(dir / "out"), p.want) << p.name;
    // An input that cannot be opened still gets its output emptied.
    run_result bad_in = run_program(p.path, too_long + " out", dir.path);
    EXPECT_EQ(bad_in.out, p.prompts + p.open_message) << p.name;
    EXPECT_EQ(read_file(dir / "out"), "") << p.name;
    run_result bad_out = run_program(p.path, "in " + too_long, dir.path);
    EXPECT_EQ(bad_out.out, p.prompts + p.open_message) << p.name;
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"in", "out"})) << p.name;
  }
#endif
}

// The peak memory of each program on an input where the layout it was
// built for is what keeps it small: numsort holds the list and one
// scratch area the size of the list (the heap tuned so that no merge
// adds to them), defscan's index keeps a state's three edges inside it
// (a name of three letters).  The bounds leave about 3 MiB beyond those
// figures on x86-64 (33.8 MiB and 44.6 MiB measured); an untuned heap
// takes 42 MiB, two inline edges 60 MiB.
TEST(Programs, PeakMemoryStaysWhereTheLayoutPutsIt) {
#if defined(_WIN32)
  GTEST_SKIP() << "the peak memory of a child is not asked of Windows here";
#else
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
  }
  if (*EMULATOR != '\0') {
    GTEST_SKIP() << "the emulator's own memory counts in the peak";
  }
  std::mt19937 rng(5);
  struct row {
    const char* program;
    std::string in;
    long long most_mib;
  };
  std::vector<row> rows(2);
  rows[0] = {NUMSORT_PATH, "4000000\n", 36};
  for (int k = 0; k < 4000000; ++k) {
    rows[0].in += std::to_string(static_cast<int32_t>(rng())) + " ";
  }
  rows[1] = {DEFSCAN_PATH, "#define ", 48};
  for (int k = 0; k < 1000000; ++k) {
    rows[1].in += "abc"[rng() % 3];
  }
  rows[1].in += " x";
  for (row& r : rows) {
    scratch_dir dir;
    write_file(dir / "in", r.in);
    // The test's own copy goes first: the run's peak counts from the fork.
    std::string().swap(r.in);
    run_result got = run_program(r.program, "in out\n", dir.path);
    EXPECT_EQ(got.err, "");
    EXPECT_GT(read_file(dir / "out").size(), 0U) << r.program;
    EXPECT_LE(got.peak_kib, r.most_mib << 10) << r.program;
  }
#endif
}

TEST(Programs, AnEndlessNameCostsNoMemory) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  // A 100 MiB first name under a 32 MiB address-space limit: it is cut,
  // so cannot be opened, and the output is still emptied.
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "out", "old");
    run_result r = run_program(p.path, std::string(100 << 20, 'a') + " out\n", dir.path,
                               {.as_limit = 32 << 20});
    EXPECT_EQ(r.out, p.prompts + p.open_message) << p.name;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(read_file(dir / "out"), "") << p.name;
  }
}

TEST(Programs, InputsPastTwoGiBWithTheirWorkInTheFirstBytes) {
  // Sparse files: the list or the definitions first, then a hole.  A
  // 32-bit build without 64-bit file offsets could not even look at them.
  // defscan reads to the end, so its file is only just past 2 GiB.
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", p.in);
    const uint64_t size = p.keeps_whole_items ? (uint64_t{1} << 31) + 4096 : uint64_t{3} << 30;
    std::filesystem::resize_file(dir / "in", size);
    run_result r = run_program(p.path, "in out\n", dir.path);
    EXPECT_EQ(r.out, p.prompts) << p.name;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(read_file(dir / "out"), p.want) << p.name;
  }
}

TEST(Programs, WaitOnDescriptorsLeftNonBlocking) {
  // Standard output starts full and the names arrive late: the programs
  // wait for both instead of failing or dropping what they say.
  if (const char* why = why_not_runnable({.nonblocking = true})) {
    GTEST_SKIP() << why;
  }
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", p.in);
    run_options slow{.nonblocking = true, .delay_ms = 300};
    run_result ok = run_program(p.path, "in out\n", dir.path, slow);
    EXPECT_EQ(ok.out, p.prompts) << p.name;
    EXPECT_EQ(ok.err, "") << p.name;
    EXPECT_EQ(read_file(dir / "out"), p.want) << p.name;
    run_result bad = run_program(p.path, "nope out\n", dir.path, slow);
    EXPECT_EQ(bad.out, p.prompts + p.open_message) << p.name;
  }
}

// A long job for p: numsort sorts, defscan lists, for about a second
// (the sanitizers slow the programs down, so less does there).
[[maybe_unused]] std::string long_job(const program& p) {
  const int scale = kSanitized ? 10 : 1;
  std::string text;
  if (std::string(p.name) == "numsort") {
    const int n = 3000000 / scale;
    text = std::to_string(n) + "\n";
    unsigned v = 1;
    for (int k = 0; k < n; ++k) {
      v = v * 1103515245U + 12345U;
      text += std::to_string(static_cast<int>(v)) + " ";
    }
  } else {
    for (int k = 0; k < 300000 / scale; ++k) {
      std::string n = std::to_string(k);
      text.append("#define NAME_").append(n).append(" (NAME_").append(std::to_string(k / 2));
      text.append(" + 1) x = NAME_").append(n).append(";\n");
    }
  }
  return text;
}

TEST(Programs, StopSignalsWhileWritingLeaveWhatAFailureLeaves) {
#if defined(_WIN32)
  GTEST_SKIP() << "sends signals with kill(2) to a program on a pseudo-terminal; the Windows "
                  "console's stop handler is tested in WindowsStop";
#else
  // Each signal is sent as soon as the output has grown, then a little
  // later.  The program either ends by that signal, says nothing, and
  // leaves what a failed run would, or (the signal came once the output
  // was complete) succeeds with all of it.
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", long_job(p));
    ASSERT_EQ(run_program(p.path, "in out\n", dir.path).out, p.prompts);
    const std::string want = read_file(dir / "out");
    int stopped = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      for (int late_ms : {0, 20}) {
        (void)unlink((dir / "out").c_str());
        console c = start_console(p.path, dir.path);
        type(&c, "in out\n");
        struct stat st {};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((stat((dir / "out").c_str(), &st) != 0 || st.st_size == 0) &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(late_ms));
        kill(c.pid, sig);
        int status = finish(&c);
        std::string what = std::string(p.name) + ", signal " + std::to_string(sig) + " after " +
                           std::to_string(late_ms) + " ms";
        std::string got = read_file(dir / "out");
        EXPECT_EQ(c.screen.find("ERR"), std::string::npos) << what << ": " << c.screen;
        if (status == 0) {
          EXPECT_TRUE(got == want) << what << ": success with the wrong output";
          continue;
        }
        stopped++;
        EXPECT_EQ(status, 128 + sig) << what;
        if (p.keeps_whole_items) {
          EXPECT_TRUE(got.empty() || (got.back() == ' ' && want.compare(0, got.size(), got) == 0))
              << what << ": not whole listed words";
        } else {
          EXPECT_EQ(got, "") << what;
        }
      }
    }
    EXPECT_GT(stopped, 0) << p.name << ": every run ended before its signal";
  }
#endif
}

TEST(Programs, AnOutputThatRefusesToShrinkIsBlankedAfterWhatItKeeps) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a sealed memory file and a file-size limit (RLIMIT_FSIZE)";
#else
  // A memory file sealed against shrinking, named through /proc, under a
  // file-size limit: the write past the limit fails, and cutting the
  // output back fails too.  Every byte after the whole items kept (none
  // for numsort) must then be a blank, so that no cut item looks whole.
  constexpr size_t kLimit = 100 << 10;
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", long_job(p));
    ASSERT_EQ(run_program(p.path, "in out\n", dir.path).out, p.prompts);
    const std::string want = read_file(dir / "out");
    ASSERT_GT(want.size(), kLimit);
    int fd = memfd_create("out", MFD_ALLOW_SEALING);
    if (fd < 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
      GTEST_SKIP() << "no sealed memory files here";
    }
    std::string out = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    run_result r = run_program(p.path, "in " + out + "\n", dir.path, {.fsize_limit = kLimit});
    EXPECT_EQ(r.status, 0) << p.name;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(r.out, p.prompts + p.write_message) << p.name;
    std::string got(kLimit + 1, '?');
    got.resize(static_cast<size_t>(std::max<ssize_t>(pread(fd, got.data(), got.size(), 0), 0)));
    close(fd);
    EXPECT_EQ(got.size(), kLimit) << p.name;
    size_t kept =
        got.find_last_not_of(' ') == std::string::npos ? 0 : got.find_last_not_of(' ') + 2;
    EXPECT_TRUE(want.compare(0, kept, got, 0, kept) == 0) << p.name << ": not whole items";
    EXPECT_EQ(kept > 0, p.keeps_whole_items) << p.name;
  }
#endif
}

}  // namespace
