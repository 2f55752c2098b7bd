// numsort run as a program: names on standard input, and what a person sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct e2e_case {
  const char* name;
  const char* stdin_text;  // names are relative to the scratch directory
  const char* in;          // content of the file "in", or nullptr for none
  const char* out_file;    // the output file to check
  const char* want_stdout;
  const char* want_out;  // content of out_file, or "<missing>"
};

TEST(NumsortProgram, Cases) {
  const e2e_case cases[] = {
      {"sorts", "in out\n", "5\n3 -1 4 1 5", "out", "", "-1 1 3 4 5 "},
      {"names on two lines", "\n  in\n\tout", "2 9 8", "out", "", "8 9 "},
      {"more words than two", "in out extra words\n", "1 42", "out", "", "42 "},
      {"short list", "in out\n", "3 1 2", "out", "ERROR!\n", ""},
      {"missing input", "nope out\n", nullptr, "out", "ERROR!\n", ""},
      {"same file", "in ./in\n", "2 2 1", "in", "ERROR!\n", "2 2 1"},
      {"no names", "", "1 1", "out", "ERROR!\n", "<missing>"},
      {"one name", "in\n", "1 1", "in", "ERROR!\n", "1 1"},
      {"full disk", "in /dev/full\n", "2 2 1", "in", "ERROR!\n", "2 2 1"},
      {"zero count", "in out", "0", "out", "", ""},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    if (c.in != nullptr) {
      write_file(dir / "in", c.in);
    }
    run_result r = run_program(NUMSORT_PATH, c.stdin_text, dir.path);
    EXPECT_EQ(r.out, c.want_stdout) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(read_file(dir / c.out_file), c.want_out) << c.name;
  }
}

TEST(NumsortProgram, LongFileNames) {
  scratch_dir dir;
  std::string in(300, 'i');
  std::string out(300, 'o');
  // A 300-byte name is too long for one path component, so nest it.
  std::string sub = std::string(200, 'd');
  ASSERT_EQ(mkdir((dir / sub).c_str(), 0777), 0);
  write_file(dir / (sub + "/" + in.substr(0, 100)), "2 2 1");
  run_result r = run_program(
      NUMSORT_PATH, sub + "/" + in.substr(0, 100) + " " + sub + "/" + out.substr(0, 100), dir.path);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir / (sub + "/" + out.substr(0, 100))), "1 2 ");
}

TEST(NumsortProgram, RunningOutOfMemoryIsReportedNotCrashed) {
  if (kSanitized) {
    GTEST_SKIP() << "needs an address-space limit";
  }
  // 2,000,000 values: 8 MB for the list and 8 MB for the largest scratch
  // area.  From a roomy limit down to a tiny one, every run either sorts or
  // says ERROR! with an empty output; both outcomes must occur.
  std::mt19937 rng(3);
  std::vector<int32_t> v(2000000);
  std::string text = std::to_string(v.size()) + "\n";
  for (auto& x : v) {
    x = static_cast<int32_t>(rng());
    text += std::to_string(x) + " ";
  }
  scratch_dir dir;
  write_file(dir / "in", text);
  bool sorted = false;
  bool refused = false;
  for (unsigned long long mib : {512U, 40U, 32U, 28U, 24U, 20U, 16U, 12U, 8U, 4U}) {
    run_result r = run_program(NUMSORT_PATH, "in out", dir.path, mib << 20);
    if (r.err.find("error while loading shared libraries") != std::string::npos) {
      continue;  // too small for the loader to start the program at all
    }
    EXPECT_EQ(r.status, 0) << mib << " MiB";
    EXPECT_EQ(r.err, "") << mib << " MiB";
    std::string out = read_file(dir / "out");
    if (r.out == "ERROR!\n") {
      refused = true;
      EXPECT_TRUE(out.empty() || out == "<missing>") << mib << " MiB";
    } else {
      EXPECT_EQ(r.out, "") << mib << " MiB";
      EXPECT_EQ(out.size() > 0 && out.back() == ' ', true);
      sorted = true;
    }
  }
  EXPECT_TRUE(sorted);
  EXPECT_TRUE(refused);
}

}  // namespace
