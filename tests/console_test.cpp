// Both programs used as a person would, at a terminal.
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

// The names typed at defscan's prompts, one line each, and what it then
// says and writes.
struct console_case {
  const char* situation;
  const char* in;       // content of in.c, or nullptr for none
  const char* typed;    // the first name typed
  const char* message;  // what defscan says at the end, or "" for nothing
  const char* want;     // what out.txt then holds
};

const console_case kDefscanCases[] = {
    {"lists", "#define MAX 10\nint a[MAX];\nreturn MAX ;\n", "in.c", "", "MAX MAX "},
    {"missing input", nullptr, "nope.c", "ERR_FOPEN", ""},
};

void check_defscan_at_a_console(const console_case& k) {
  scratch_dir dir;
  if (k.in != nullptr) {
    write_file(dir / "in.c", k.in);
  }
  console c = start_console(DEFSCAN_PATH, dir.path);
  // Each prompt must be on the screen before anything is typed.
  ASSERT_TRUE(wait_for(&c, "Please, enter your filein:  ")) << k.situation << ": " << c.screen;
  EXPECT_EQ(c.screen.find("fileout"), std::string::npos) << k.situation;
  type(&c, std::string(k.typed) + "\n");
  ASSERT_TRUE(wait_for(&c, "Please, enter your fileout:  ")) << k.situation << ": " << c.screen;
  type(&c, "out.txt\n");
  EXPECT_EQ(finish(&c), 0) << k.situation;
  // The message, or nothing, right after the echo of the last name, and
  // no message before it.
  const std::string tail = std::string("out.txt\r\n") + k.message;
  ASSERT_TRUE(c.screen.ends_with(tail)) << k.situation << ": " << c.screen;
  EXPECT_EQ(c.screen.substr(0, c.screen.size() - tail.size()).find("ERR"), std::string::npos)
      << k.situation << ": " << c.screen;
  EXPECT_EQ(read_file(dir / "out.txt"), k.want) << k.situation;
}

TEST(AtAConsole, DefscanCases) {
  for (const console_case& k : kDefscanCases) {
    check_defscan_at_a_console(k);
  }
}

TEST(AtAConsole, NumsortTakesBothNamesOnOneLine) {
  scratch_dir dir;
  write_file(dir / "in", "5\n3 -1 4 1 5\n");
  console c = start_console(NUMSORT_PATH, dir.path);
  type(&c, "in out\n");
  EXPECT_EQ(finish(&c), 0);
  EXPECT_EQ(c.screen.find("ERROR!"), std::string::npos) << c.screen;
  EXPECT_EQ(read_file(dir / "out"), "-1 1 3 4 5 ");

  console bad = start_console(NUMSORT_PATH, dir.path);
  type(&bad, "nope out\n");
  ASSERT_TRUE(wait_for(&bad, "ERROR!\r\n")) << bad.screen;
  EXPECT_EQ(finish(&bad), 0);
}

// One name, then Ctrl-D twice: the first hands the typed name over, the
// second ends the input.  The program must take that end as final and
// say so at once, not wait at the terminal for more.
TEST(AtAConsole, TheEndOfInputTypedAfterOneNameIsFinal) {
  for (const char* program : {NUMSORT_PATH, DEFSCAN_PATH}) {
    scratch_dir dir;
    write_file(dir / "in", "2 9 8");
    console c = start_console(program, dir.path);
    type(&c, "in\x04\x04");
    const char* message = program == std::string(NUMSORT_PATH) ? "ERROR!\r\n" : "ERR_FOPEN";
    EXPECT_TRUE(wait_for(&c, message)) << program << ": " << c.screen;
    EXPECT_EQ(finish(&c), 0) << program << ": " << c.screen;
  }
}

}  // namespace
