// numsort run as a program: names on standard input, and what a person
// sees (what it does as defscan does is in programs_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// A count and n random values as numsort reads them; *sorted gets what it
// must write.
std::string random_list(size_t n, unsigned seed, std::string* sorted) {
  std::mt19937 rng(seed);
  std::vector<int32_t> v(n);
  std::string text = std::to_string(n) + "\n";
  for (auto& x : v) {
    x = static_cast<int32_t>(rng());
    text += std::to_string(x) + " ";
  }
  std::sort(v.begin(), v.end());
  sorted->clear();
  for (int32_t x : v) {
    *sorted += std::to_string(x) + " ";
  }
  return text;
}

TEST(NumsortProgram, Cases) {
  check_program_cases(NUMSORT_PATH, "in",
                      {
                          {"sorts", "in out\n", "5\n3 -1 4 1 5", "out", "", "-1 1 3 4 5 "},
                          {"names on two lines", "\n  in\n\tout", "2 9 8", "out", "", "8 9 "},
                          {"more words than two", "in out extra words\n", "1 42", "out", "", "42 "},
                          {"short list", "in out\n", "3 1 2", "out", "ERROR!\n", ""},
                          {"zero count", "in out", "0", "out", "", ""},
                      });
}

TEST(NumsortProgram, MillionsOfValues) {
  // Run in the ordinary build too: the sanitizers change the memory layout.
  std::string want;
  std::string text = random_list(5000000, 11, &want);
  scratch_dir dir;
  write_file(dir / "in", text);
  for (bool no_aslr : {false, true}) {
    run_result r = run_program(NUMSORT_PATH, "in out", dir.path, {.no_aslr = no_aslr});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir / "out") == want) << "addresses randomised: " << !no_aslr;
  }
}

}  // namespace
