// defscan run as a program: prompts, names on standard input, messages
// (what it does as numsort does is in programs_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

const std::string kPrompts = "Please, enter your filein:  Please, enter your fileout:  ";

TEST(DefscanProgram, Cases) {
  check_program_cases(
      DEFSCAN_PATH, "in.c",
      {
          {"lists", "in.c\nout.txt\n", "int x; #define MAX 10 int a[MAX]; b = MAX ;", "out.txt",
           kPrompts, "MAX MAX "},
          {"names on one line", "in.c out.txt", "#define N1 1 x = N1", "out.txt", kPrompts,
           "N1 1 N1 "},
          {"empty input", "in.c out.txt", "", "out.txt", kPrompts, ""},
      });
}

TEST(DefscanProgram, HundredsOfThousandsOfDefinitions) {
  // The index grows through many remaps here; run in the ordinary build
  // too, and with addresses not randomised, since where the kernel puts
  // the index must not matter.
  std::string text;
  std::string want;
  for (int k = 1; k <= 200000; ++k) {
    std::string name = "NAME_" + std::to_string(k);
    text += "#define " + name + "\n";
    want += name + " ";
  }
  text += "NAME_17 AME_1 NAME_200001";
  want += "NAME_17 AME_1 ";
  scratch_dir dir;
  write_file(dir / "in.c", text);
  for (bool no_aslr : {false, false, false, true}) {
    run_result r = run_program(DEFSCAN_PATH, "in.c out.txt", dir.path, {.no_aslr = no_aslr});
    EXPECT_EQ(r.out, kPrompts) << "addresses randomised: " << !no_aslr;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir / "out.txt") == want) << "addresses randomised: " << !no_aslr;
  }
}

}  // namespace
