// Both programs used as a person would, at a terminal.
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

TEST(AtAConsole, DefscanPromptsBeforeEachAnswer) {
  scratch_dir dir;
  write_file(dir / "in.c", "#define MAX 10\nint a[MAX];\nreturn MAX ;\n");
  console c = start_console(DEFSCAN_PATH, dir.path);
  // Each prompt must be on the screen before anything is typed.
  ASSERT_TRUE(wait_for(&c, "Please, enter your filein:  ")) << c.screen;
  EXPECT_EQ(c.screen.find("fileout"), std::string::npos);
  type(&c, "in.c\n");
  ASSERT_TRUE(wait_for(&c, "Please, enter your fileout:  ")) << c.screen;
  type(&c, "out.txt\n");
  EXPECT_EQ(finish(&c), 0);
  EXPECT_EQ(c.screen.find("ERR"), std::string::npos) << c.screen;
  EXPECT_EQ(read_file(dir / "out.txt"), "MAX MAX ");
}

TEST(AtAConsole, DefscanSaysWhenTheFileIsMissing) {
  scratch_dir dir;
  console c = start_console(DEFSCAN_PATH, dir.path);
  ASSERT_TRUE(wait_for(&c, "filein:  "));
  type(&c, "nope.c\n");
  ASSERT_TRUE(wait_for(&c, "fileout:  "));
  type(&c, "out.txt\n");
  ASSERT_TRUE(wait_for(&c, "ERR_FOPEN")) << c.screen;
  EXPECT_EQ(finish(&c), 0);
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

}  // namespace
