// The lister's file job, called directly (its open, read and write
// failures are in jobs_test.cpp).
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_masks.h"
#include "define_model.h"
#include "list_defines.h"
#include "list_defines_check.h"
#include "testutil.h"

namespace {

struct list_case {
  const char* name;
  std::string in;
  std::string want;
};

// The two ways of finding the directive's starts in a block, against each
// other and against a compare at every place: on every byte value in
// every lane among the directive's bytes, on the directive at every
// offset, and on blocks of random pieces of it.
TEST(DirectiveStarts, BothWaysFindEachStart) {
  int failures = 0;
  auto check = [&](const unsigned char* b) {
    uint64_t want = 0;
    for (size_t k = 0; k + 7 <= 64; ++k) {
      want |= memcmp(b + k, "#define", 7) == 0 ? uint64_t{1} << k : 0;
    }
    uint64_t hash = masks::equal64(b, '#');
    if ((starts_by_masks(b, hash) != want || starts_by_bytes(b, hash) != want) && ++failures <= 5) {
      ADD_FAILURE() << "block '" << std::string(reinterpret_cast<const char*>(b), 64) << "'";
    }
  };
  for_each_byte_in_each_lane({'#', 'd', 'e', 'f', 'x'},
                             [&](const unsigned char* b, size_t) { check(b); });
  for (size_t at = 0; at < 64; ++at) {
    std::string block(64, '#');
    block.replace(at, std::min<size_t>(7, 64 - at), std::string("#define").substr(0, 64 - at));
    check(reinterpret_cast<const unsigned char*>(block.data()));
  }
  std::mt19937 rng(21);
  for (int round = 0; round < 200000; ++round) {
    std::string block;
    while (block.size() < 64) {
      block += std::string("#define").substr(0, rng() % 8);
      block += rng() % 4 == 0 ? "x" : "";
    }
    check(reinterpret_cast<const unsigned char*>(block.data()));
  }
  EXPECT_EQ(failures, 0);
}

TEST(ListDefines, Cases) {
  const std::string long_name(300, 'N');
  const std::string long_word = std::string(5000, 'w');
  std::string many;
  for (int k = 0; k < 120; ++k) {
    many += "#define N" + std::to_string(k) + " ";
  }
  const list_case cases[] = {
      {"example", "int x; #define MAX 10 int a[MAX]; b = MAX ;", "MAX MAX "},
      {"value inside the name", "#define N1 1 x = N1", "N1 1 N1 "},
      {"piece of a name", "#define BUFSIZE 64 char buf[BUF]; BUF", "BUFSIZE BUF "},
      {"case matters", "#define Max 3 max Max", "Max Max "},
      {"directive case", "#DEFINE X X", ""},
      {"name on the next line", "#define\nX\nX", "X X "},
      {"directive inside a word", "//#define X X", "X X "},
      {"directive with suffix", "#defined X", "X "},
      {"directive as a name", "#define #define Y", "#define Y "},
      {"before the first definition", "a b c MAX #define MAX", "MAX "},
      {"no directive", "int main() { return 0; }\n", ""},
      {"empty", "", ""},
      {"directive last", "x #define", ""},
      {"defined twice", "#define A 1 #define A 2 A", "A A A "},
      {"only earlier names", "#define A 1 B #define AB 2 B", "A AB B "},
      {"name inside an earlier name", "#define AB 1 #define A 2 B", "AB A B "},
      {"later directive never listed", "#define #define Y #define Z", "#define Y Z "},
      {"white space of every kind",
       "#define\tA\r\n\v\fA\x0b"
       "A",
       "A A A "},
      {"high bytes", "#define \xc3\xa9t\xc3\xa9 \xa9t", "\xc3\xa9t\xc3\xa9 \xa9t "},
      {"NUL bytes", std::string("#define a\0b a\0 \0b c", 19), std::string("a\0b a\0 \0b ", 10)},
      {"long name", "#define " + long_name + " NN", long_name + " NN "},
      {"long word", "#define " + long_word + " w " + long_word,
       long_word + " w " + long_word + " "},
      // Runs of white space that fill a 64-byte block, and more.
      {"a block of white space", "#define AB" + std::string(64, ' ') + "AB", "AB AB "},
      {"blocks of white space", "#define AB" + std::string(200, '\n') + "AB B", "AB AB B "},
      {"a hundred and twenty names", many + "N119 N7", model_list_defines(many) + "N119 N7 "},
  };
  for (const auto& c : cases) {
    for (size_t bufsize : {size_t{1}, size_t{3}, size_t{8}, kFileBufferSize}) {
      scratch_dir dir;
      write_file(dir / "in", c.in);
      write_file(dir / "out", "old content");
      EXPECT_EQ(list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, bufsize),
                list_ok)
          << c.name << ", buffer " << bufsize;
      EXPECT_EQ(read_file(dir / "out"), c.want) << c.name << ", buffer " << bufsize;
    }
  }
}

TEST(ListDefines, TheDirectiveAnywhereInALongWord) {
  // The directive, or the directive with its fourth byte wrong, at each
  // place of a word of 200 bytes (longer than a 64-byte block, so read by
  // stretches), through a buffer that holds it and ones that cut it.  The
  // bytes before it are letters, or a '#' and letters: a search may start
  // at the first '#', so the directive then lies at each place of what it
  // searches too.
  for (size_t at = 0; at + 7 <= 200; ++at) {
    for (char first : {'a', '#'}) {
      for (const char* directive : {"#define", "#dexine"}) {
        std::string lead = at == 0 ? "" : first + std::string(at - 1, 'a');
        std::string word = lead + directive + std::string(200 - 7 - at, '#');
        std::string want = directive[3] == 'f' ? "X " : "";
        for (size_t bufsize : {size_t{50}, kFileBufferSize}) {
          scratch_dir dir;
          write_file(dir / "in", "x " + word + " X");
          ASSERT_EQ(
              list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, bufsize),
              list_ok);
          EXPECT_EQ(read_file(dir / "out"), want)
              << directive << " at " << at << " after " << first << ", buffer " << bufsize;
        }
      }
    }
  }
}

TEST(ListDefines, ALongWordEndingInAShortReadIsSearchedNoFurther) {
  // The last read is short, so the buffer still holds the read before it
  // past the word that ends the input: an 'e' right after the word's
  // "#defin", which a search of its stretches that ran past its end would
  // take for the directive.  The word lies in the name stored before it,
  // so it is listed.  Its rest from the first '#' on takes every length
  // up to four 64-byte blocks, so that the search's last stretch overlaps
  // the one before it by every amount.
  for (size_t rest = 6; rest <= 260; ++rest) {
    for (const std::string& lead : {std::string(), std::string("ab")}) {
      std::string word = lead + std::string(rest - 5, '#') + "defin";
      std::string name = word + "Z";
      std::string first = std::string(word.size(), ' ') + "e #define " + name + " ";
      scratch_dir dir;
      write_file(dir / "in", first + word);
      ASSERT_EQ(
          list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, first.size()),
          list_ok);
      std::string want = name + " ";
      want += word + " ";
      EXPECT_EQ(read_file(dir / "out"), want) << "rest " << rest << " after '" << lead << "'";
    }
  }
}

TEST(ListDefines, HundredThousandDefinitionsBehaveAsTheFirst) {
  std::string text;
  std::string want;
  for (int k = 0; k < 100000; ++k) {
    std::string name = std::to_string(k);
    text.append("#define N").append(name).append("\n");
    want.append("N").append(name).append(" ");
  }
  text += "N99999 N7 99999 N123456 N100000";
  want += "N99999 N7 99999 ";
  scratch_dir dir;
  write_file(dir / "in", text);
  ASSERT_EQ(list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}), list_ok);
  EXPECT_EQ(read_file(dir / "out"), want);
}

TEST(ListDefines, MatchesThePlainRuleOnRandomWordSoups) {
  // Words from a few letters, with the directive in and around them, and
  // white space of every kind; tiny buffers make words straddle refills,
  // larger ones the 64-byte blocks the scanner takes at once, which a long
  // piece can fill.
  const std::vector<std::string> pieces = {
      "a", "b", "ab", "ba", "#define", "x#define", "#def", "ine", "aab", std::string(70, 'a'), "#",
      "#d", "e", "##", "#defin", "define", "n", "#dee",
      // The directive with one byte wrong, at each place.
      "xdefine", "#xefine", "#dxfine", "#dexine", "#defxne", "#defixe", "#definx"};
  const std::string spaces = " \t\n\v\f\r";
  std::mt19937 rng(2026);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    auto nwords = rng() % 60;
    for (unsigned k = 0; k < nwords; ++k) {
      auto nparts = 1 + rng() % 3;
      for (unsigned p = 0; p < nparts; ++p) {
        text += pieces[rng() % pieces.size()];
      }
      text += spaces.substr(rng() % spaces.size(), 1 + rng() % 2);
    }
    scratch_dir dir;
    write_file(dir / "in", text);
    size_t bufsize = round % 2 == 0 ? 1 + rng() % 9 : 64 + rng() % 150;
    ASSERT_EQ(list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, bufsize),
              list_ok);
    ASSERT_EQ(read_file(dir / "out"), model_list_defines(text))
        << "input '" << text << "', buffer " << bufsize;
  }
}

TEST(ListDefines, MatchesThePlainRuleOnSystemHeaders) {
  std::vector<std::string> headers;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           "/usr/include", std::filesystem::directory_options::skip_permission_denied)) {
    if (e.is_regular_file() && e.path().extension() == ".h") {
      headers.push_back(e.path().string());
    }
  }
  std::sort(headers.begin(), headers.end());
  ASSERT_GE(headers.size(), 100U);
  // 300 headers spread over the whole tree, up to about 1 MB: the model's
  // cost grows with words times names.
  std::string text;
  for (size_t k = 0; k < 300 && text.size() < 1000000; ++k) {
    text += read_file(headers[k * headers.size() / 300]);
  }
  scratch_dir dir;
  write_file(dir / "in", text);
  ASSERT_EQ(list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, 4096),
            list_ok);
  std::string got = read_file(dir / "out");
  EXPECT_EQ(got, model_list_defines(text));
  EXPECT_GT(got.size(), 1000U);
}

TEST(ListDefines, TheDirectiveTestEndsWhereAPieceReadAloneEnds) {
#if defined(_WIN32)
  GTEST_SKIP() << "opens a pipe by its /proc/self/fd name, which Windows does not have";
#else
  // The input arrives through a pipe in three pieces, each read on its
  // own: "X#defin" then sits at the start of the buffer, followed by the
  // 'e' of "A#define" left there by the first read.  Only a test that
  // looked past the piece would find the directive in "X#definY".
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread feeder([&] {
    for (std::string piece : {"A#define B B ", "X#defin", "Y C C"}) {
      // Each piece goes in only once the one before has been read.
      int unread = 1;
      while (ioctl(fds[1], FIONREAD, &unread) == 0 && unread > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    close(fds[1]);
  });
  scratch_dir dir;
  std::string in = "/proc/self/fd/" + std::to_string(fds[0]);
  EXPECT_EQ(list_defines({.in = in.c_str(), .out = (dir / "out").c_str()}), list_ok);
  feeder.join();
  close(fds[0]);
  EXPECT_EQ(read_file(dir / "out"), "B B ");
#endif
}

TEST(ListDefines, WordsLongerThanEveryNameCostNoMemory) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  // 256 MiB of NUL bytes, one word, after a few names; then the directive
  // at the very end of another long word, which makes the next word a name.
  scratch_dir dir;
  std::string head = "#define A A ";
  write_file(dir / "in", head);
  std::filesystem::resize_file(dir / "in", head.size() + (256 << 20));
  std::string tail(1, ' ');
  tail.append(100000, 'x').append("#define B A B\n");
  {
    std::ofstream f(dir / "in", std::ios::binary | std::ios::app);
    f << tail;
  }
  int code = in_limited_child(32 << 20, [&] {
    return -list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()});
  });
  EXPECT_EQ(code, -list_ok);
  EXPECT_EQ(read_file(dir / "out"), "A A B A B ");
}

TEST(ListDefines, RunningOutOfMemoryIsReported) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  scratch_dir dir;
  write_file(dir / "in", unrelated_definitions(5));
  int code = in_limited_child(128 << 20, [&] {
    return -list_defines({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()});
  });
  EXPECT_EQ(code, -list_no_memory);
}

}  // namespace
