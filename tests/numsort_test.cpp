// The sort, the number reader and the file job, called directly (the
// job's open, read and write failures are in jobs_test.cpp).
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io.h"
#include "merge_sort.h"
#include "read_numbers.h"
#include "sort_file.h"
#include "testutil.h"
#include "tiers.h"

namespace {

// Each way of merging this processor runs: the wide kernels, and the
// scalar merges (null).
std::vector<const kernel*> merge_kernels() { return kernels_here(kernel_job::merge); }

std::vector<int32_t> sorted_by_us(std::vector<int32_t> v, const kernel* merge) {
  if (!v.empty()) {
    auto n = static_cast<int32_t>(v.size());
    EXPECT_TRUE(merge_sort_range(v.data(), 0, n / 2, n - 1, merge->merge));
  }
  return v;
}

TEST(MergeSort, Cases) {
  struct {
    std::vector<int32_t> in, want;
  } cases[] = {
      {{7}, {7}},
      {{9, 8}, {8, 9}},
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}},
      {{3, 3, 3, 3}, {3, 3, 3, 3}},
      {{2, -1, 0, -7}, {-7, -1, 0, 2}},
      {{INT32_MAX, 0, INT32_MIN, -1, 1}, {INT32_MIN, -1, 0, 1, INT32_MAX}},
      {{INT32_MIN + 1, INT32_MIN}, {INT32_MIN, INT32_MIN + 1}},
  };
  for (const kernel* merge : merge_kernels()) {
    for (const auto& c : cases) {
      EXPECT_EQ(sorted_by_us(c.in, merge), c.want) << merge->name;
    }
  }
}

TEST(MergeSort, MatchesStdSortOnRandomLists) {
  std::mt19937 rng(42);
  std::vector<size_t> sizes = {3, 4, 5, 7, 8, 17, 100, 127, 128, 129, 1000, 4097};
  for (size_t n = 1; n <= 64; ++n) {
    sizes.push_back(n);
  }
  for (const kernel* merge : merge_kernels()) {
    for (size_t n : sizes) {
      for (int32_t range : {3, 1000, INT32_MAX}) {
        std::uniform_int_distribution<int32_t> pick(range == INT32_MAX ? INT32_MIN : -range, range);
        std::vector<int32_t> v(n);
        for (auto& x : v) {
          x = pick(rng);
        }
        auto want = v;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted_by_us(v, merge), want) << merge->name << " n=" << n << " range=" << range;
      }
    }
  }
}

// The first division may be anywhere; its right part may even be empty.
TEST(MergeSort, SortsWhereverTheFirstDivisionIs) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> pick(-20, 20);
  for (const kernel* merge : merge_kernels()) {
    for (int32_t n = 1; n <= 70; ++n) {
      for (int32_t mid = 0; mid < n; ++mid) {
        std::vector<int32_t> v(static_cast<size_t>(n));
        for (auto& x : v) {
          x = pick(rng);
        }
        auto want = v;
        std::sort(want.begin(), want.end());
        EXPECT_TRUE(merge_sort_range(v.data(), 0, mid, n - 1, merge->merge));
        EXPECT_EQ(v, want) << merge->name << " n=" << n << " mid=" << mid;
      }
    }
  }
}

// The 8- and 16-lane merges against std::merge on runs that meet their
// edges: run lengths on both sides of each multiple of 8 and 16, one run
// used up long before the other, and the values they read past a run's end
// (INT32_MAX) present in the runs themselves.  Nothing may be written past
// the end.  Each that this processor runs.
TEST(MergeWide, MatchesStdMerge) {
  std::mt19937 rng(11);
  const std::vector<size_t> lengths = {0,  1,  2,  7,  8,  9,  15, 16, 17, 23,
                                       24, 31, 32, 33, 47, 48, 63, 64, 65, 200};
  struct {
    const char* name;
    std::function<int32_t(size_t run, size_t k)> value;
  } shapes[] = {
      {"random", [&](size_t, size_t) { return static_cast<int32_t>(rng()); }},
      {"few values", [&](size_t, size_t) { return static_cast<int32_t>(rng() % 3); }},
      {"a below b", [](size_t run, size_t k) { return static_cast<int32_t>(run * 1000 + k); }},
      {"b below a", [](size_t run, size_t k) { return static_cast<int32_t>(k - run * 1000); }},
      {"extremes",
       [&](size_t, size_t) {
         const int32_t pick[] = {INT32_MIN, INT32_MAX - 1, INT32_MAX};
         return pick[rng() % 3];
       }},
  };
  const int32_t guard = 0x5A5A5A5A;
  for (const auto& shape : shapes) {
    for (size_t na : lengths) {
      for (size_t nb : lengths) {
        std::vector<int32_t> a(na);
        std::vector<int32_t> b(nb);
        for (size_t k = 0; k < na; ++k) {
          a[k] = shape.value(0, k);
        }
        for (size_t k = 0; k < nb; ++k) {
          b[k] = shape.value(1, k);
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        std::vector<int32_t> want(na + nb);
        std::merge(a.begin(), a.end(), b.begin(), b.end(), want.begin());
        want.insert(want.end(), 32, guard);
        std::vector<int32_t> got(na + nb + 32, guard);
        for (const kernel* merge : merge_kernels()) {
          if (merge->merge == nullptr) {
            continue;  // the scalar merges, in fast_paths_test.cpp
          }
          std::fill(got.begin(), got.end(), guard);
          merge->merge(a.data(), na, b.data(), nb, got.data());
          EXPECT_EQ(got, want) << merge->name << " " << shape.name << " na=" << na << " nb=" << nb;
        }
      }
    }
  }
}

TEST(MergeSort, SortsARangeThatEndsAtTheLargestIndex) {
  // items[INT32_MAX] must be addressable: 8 GiB of address space reserved,
  // its last page made usable.
  if (sizeof(void*) < 8) {
    GTEST_SKIP() << "a 32-bit address space has no room for such an array";
  }
  const size_t bytes = (size_t{INT32_MAX} + 1) * sizeof(int32_t);
#if defined(_WIN32)
  void* room = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (room == nullptr) {
    GTEST_SKIP() << "no 8 GiB of address space to reserve";
  }
  ASSERT_NE(VirtualAlloc(static_cast<char*>(room) + bytes - 4096, 4096, MEM_COMMIT, PAGE_READWRITE),
            nullptr);
#else
  void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) {
    GTEST_SKIP() << "no 8 GiB of address space to reserve";
  }
  ASSERT_EQ(mprotect(static_cast<char*>(room) + bytes - 4096, 4096, PROT_READ | PROT_WRITE), 0);
#endif
  auto* items = static_cast<int32_t*>(room);
  const int32_t hi = INT32_MAX;
  for (const kernel* merge : merge_kernels()) {
    for (int32_t mid : {hi - 2, hi - 1, hi}) {
      items[hi - 2] = 3;
      items[hi - 1] = 1;
      items[hi] = 2;
      EXPECT_TRUE(merge_sort_range(items, hi - 2, mid, hi, merge->merge));
      EXPECT_EQ(std::vector<int32_t>(items + hi - 2, items + size_t{hi} + 1),
                (std::vector<int32_t>{1, 2, 3}))
          << merge->name << " mid=" << mid;
    }
  }
#if defined(_WIN32)
  VirtualFree(room, 0, MEM_RELEASE);
#else
  munmap(room, bytes);
#endif
}

TEST(MergeSort, SortsOnlyTheGivenRange) {
  std::vector<int32_t> v = {9, 5, 4, 3, 0};
  EXPECT_TRUE(merge_sort_range(v.data(), 1, 2, 3));
  EXPECT_EQ(v, (std::vector<int32_t>{9, 3, 4, 5, 0}));
}

TEST(MergeSort, ReportsAMissingScratchAreaAndKeepsTheValues) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  const size_t n = 8 << 20;  // 32 MiB of values
  std::vector<int32_t> v(n);
  std::mt19937 rng(7);
  for (auto& x : v) {
    x = static_cast<int32_t>(rng());
  }
  auto want = v;
  std::sort(want.begin(), want.end());
  int code = in_limited_child(16 << 20, [&] {
    if (merge_sort_range(v.data(), 0, static_cast<int32_t>(n / 2), static_cast<int32_t>(n - 1))) {
      return 1;
    }
    std::sort(v.begin(), v.end());
    return v == want ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

// How reading ended: "|end" at the end of the input, "|stop" at a byte
// that starts no number.
std::string how_it_ended(reader* r) { return reader_peek(r) < 0 ? "|end" : "|stop"; }

// All numbers read_int finds in text, each followed by a space, then how
// reading ended.
std::string read_all(const std::string& text, size_t bufsize) {
  std::string got;
  drain_file(text, bufsize, [&](reader* r) {
    int32_t v = 0;
    while (read_int(r, &v)) {
      got += std::to_string(v) + " ";
    }
    got += how_it_ended(r);
  });
  return got;
}

TEST(ReadInt, ReadsWhatPercentDReads) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "|end"},
      {" \t\n\v\f\r", "|end"},
      {"5\n3 -1 4 1 5", "5 3 -1 4 1 5 |end"},
      {"+7 -0 007", "7 0 7 |end"},
      {"000000000000000000042", "42 |end"},
      {"1-2+3", "1 -2 3 |end"},
      {"2.5", "2 |stop"},
      {"0x10", "0 |stop"},
      {"12abc", "12 |stop"},
      {"abc", "|stop"},
      {"\x80 7", "|stop"},
      {"2147483647 -2147483648", "2147483647 -2147483648 |end"},
      {"-000000000002147483648", "-2147483648 |end"},
      // A lone sign, and values outside 32 bits: no number.
      {"-", "|end"},
      {"+", "|end"},
      {"- 5", "|stop"},
      {"+-5", "|stop"},
      {"2147483648", "|stop"},
      {"-2147483649", "|stop"},
      {"4294967296", "|stop"},
      {"99999999999999999999999", "|stop"},
      {"-99999999999999999999999", "|stop"},
  };
  for (const auto& c : cases) {
    for (size_t bufsize : {1U, 2U, 3U, 5U, 4096U}) {
      EXPECT_EQ(read_all(c.in, bufsize), c.want) << "input '" << c.in << "' buffer " << bufsize;
    }
  }
}

// The numbers found in text through a buffer of bufsize bytes, as read_all
// writes them: first by read_int one at a time, then by read_ints with
// each reader kernel this processor runs.
std::vector<std::string> every_way(const std::string& text, size_t bufsize) {
  std::vector<std::string> got = {read_all(text, bufsize)};
  for (const kernel* scan : kernels_here(kernel_job::reader)) {
    drain_file(text, bufsize, [&](reader* r) {
      std::vector<int32_t> v(text.size() + 1);
      std::string out;
      for (size_t k = 0, n = read_ints(r, v.data(), v.size(), scan->read); k < n; ++k) {
        out += std::to_string(v[k]) + " ";
      }
      got.push_back(out + how_it_ended(r));
    });
  }
  return got;
}

TEST(ReadInts, EveryByteBetweenNumbersInEveryLaneAsReadIntTakesIt) {
  // Each byte value in place of one blank between numbers, in each lane of
  // a 64-byte block (the blanks of "12 " repeated fall in every lane): each
  // scan's classes of white space, digits and signs held to read_int's,
  // byte by byte.
  std::string text;
  for (int k = 0; k < 70; ++k) {
    text += "12 ";
  }
  for (int v = 0; v < 256; ++v) {
    for (size_t at = 2; at < text.size(); at += 3) {
      std::string t = text;
      t[at] = static_cast<char>(v);
      std::vector<std::string> got = every_way(t, 4096);
      for (size_t way = 1; way < got.size(); ++way) {
        ASSERT_EQ(got[way], got[0]) << "scan " << way << ", byte " << v << " at " << at;
      }
    }
  }
}

TEST(ReadInts, ReadsWhatReadIntReadsWhereverTheBufferEnds) {
  // Each awkward token at every position of the first buffer (inside it,
  // where the fast paths meet it, and across its end and the edges of the
  // 64-byte blocks), after ordinary numbers, and followed by numbers that
  // straddle the later buffers and blocks at every offset as the token's
  // length varies.
  const std::string tokens[] = {"2147483647",
                                "-2147483648",
                                "2147483648",
                                "-2147483649",
                                "9999999999",
                                "4294967296",
                                "12345678901",
                                "00000000042",
                                "0000000000000000000007",
                                "100000000000000000000000000001",
                                "0000000000000000000000000000000000000005",
                                "-00000000000000000000000000000000000000",
                                "00000000000000000000000000000002147483648",
                                "-0",
                                "+5",
                                "+",
                                "-",
                                "--5",
                                "5-",
                                "1-2",
                                "3+4",
                                std::string("7\0", 2),
                                "\x80",
                                std::string("\xff") + "9",
                                "12abc",
                                "12:",
                                "7/",
                                "007",
                                "1234567",
                                "12345678",
                                "123456789",
                                "\t\n\v\f\r"};
  const std::string filler = "1 -22 333 4444 55555 666666 7777777 88888888 999999999 -1000000000 ";
  for (size_t bufsize : {64U, 200U}) {
    for (const std::string& token : tokens) {
      for (size_t at = 0; at < bufsize + 2; ++at) {
        std::string text(at, ' ');
        for (size_t k = 0; k + 12 <= at; k += 12) {
          text.replace(k, 11, "-1234567890");
        }
        text.append(token).append(" ").append(filler).append(filler).append(filler);
        std::vector<std::string> got = every_way(text, bufsize);
        for (size_t way = 1; way < got.size(); ++way) {
          EXPECT_EQ(got[way], got[0])
              << "scan " << way << ", token '" << token << "' at " << at << ", buffer " << bufsize;
        }
      }
    }
  }
}

TEST(ReadInts, EveryScanStopsAtTheByteAfterNineAndTakesShortLeadingZeros) {
  // White space after the numbers keeps them well inside the buffer, where
  // the fast paths take them: ':' and '/' lie just past '9' and just
  // before '0' and end a number, and short numbers may have leading zeros.
  const std::string pad(200, ' ');
  struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"2 7 12:" + pad, "2 7 12 |stop"},
      {"3 1 2 :" + pad, "3 1 2 |stop"},
      {"2 7/ 5" + pad, "2 7 |stop"},
      {"1 :9" + pad, "1 |stop"},
      {"2 007 5" + pad, "2 7 5 |end"},
      {"3 -0042 0 00000000" + pad, "3 -42 0 0 |end"},
      {"1 0000000000000012345" + pad, "1 12345 |end"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = every_way(c.in, 4096);
    for (size_t way = 0; way < got.size(); ++way) {
      EXPECT_EQ(got[way], c.want) << "scan " << way << ", input '" << c.in.substr(0, 20) << "'";
    }
  }
  // The same through the file job.
  for (const auto& [in, status, out] : {std::tuple{"2 7 12:" + pad, sort_ok, "7 12 "},
                                        std::tuple{"3 1 2 :" + pad, sort_bad_value, ""},
                                        std::tuple{"2 007 5" + pad, sort_ok, "5 7 "}}) {
    scratch_dir dir;
    write_file(dir / "in", in);
    EXPECT_EQ(sort_file({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}), status) << in;
    EXPECT_EQ(read_file(dir / "out"), out) << in;
  }
}

struct file_case {
  const char* name;
  const char* in;
  int status;
  const char* out;
};

TEST(SortFile, Cases) {
  const file_case cases[] = {
      {"example", "5\n3 -1 4 1 5", sort_ok, "-1 1 3 4 5 "},
      {"duplicates", "4 2 2 1 2", sort_ok, "1 2 2 2 "},
      {"lines and tabs", "6\n\t3\n\n-2\t\t1\r\n 0 \v9\f-5\n", sort_ok, "-5 -2 0 1 3 9 "},
      {"one", "1 42", sort_ok, "42 "},
      {"two", "2 9 8", sort_ok, "8 9 "},
      {"smallest", "1 -2147483648", sort_ok, "-2147483648 "},
      {"two smallest", "2 -2147483647 -2147483648", sort_ok, "-2147483648 -2147483647 "},
      {"extremes", "3 2147483647 -2147483648 0", sort_ok, "-2147483648 0 2147483647 "},
      {"every decimal length",
       "14 0 7 -10 99 100 -99999999 100000000 123456789 -1000000000 1000000001 20000000 "
       "2100000000 -5 30",
       sort_ok,
       "-1000000000 -99999999 -10 -5 0 7 30 99 100 20000000 100000000 123456789 1000000001 "
       "2100000000 "},
      {"more than the count", "2 5 4 3", sort_ok, "4 5 "},
      {"junk after the values", "2 5 4 junk", sort_ok, "4 5 "},
      {"signs as separators", "3 1-2+3", sort_ok, "-2 1 3 "},
      {"zero count", "0", sort_ok, ""},
      {"zero count then values", "0 5 4", sort_ok, ""},
      {"fewer than the count", "3 1 2", sort_bad_value, ""},
      {"word in the list", "3 1 x 2", sort_bad_value, ""},
      {"value too big", "2 1 2147483648", sort_bad_value, ""},
      {"value too small", "2 1 -2147483649", sort_bad_value, ""},
      {"decimal point", "2 2.5 1", sort_bad_value, ""},
      {"empty", "", sort_bad_count, ""},
      {"only white space", " \n\t ", sort_bad_count, ""},
      {"word first", "abc 1 2", sort_bad_count, ""},
      {"lone sign", "- 1", sort_bad_count, ""},
      {"negative count", "-1 5", sort_bad_count, ""},
      {"count too big", "2147483648 1", sort_bad_count, ""},
      {"huge claim, little data", "2000000000 1 2 3 4 5", sort_bad_value, ""},
  };
  for (const auto& c : cases) {
    for (size_t bufsize : {1U, 4U, 1U << 16U}) {
      scratch_dir dir;
      write_file(dir / "in", c.in);
      write_file(dir / "out", "old content");
      EXPECT_EQ(sort_file({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, bufsize),
                c.status)
          << c.name << ", buffer " << bufsize;
      EXPECT_EQ(read_file(dir / "out"), c.out) << c.name << ", buffer " << bufsize;
    }
  }
}

TEST(SortFile, LongListMatchesStdSortWithTinyBuffers) {
  std::mt19937 rng(1);
  std::vector<int32_t> v(20000);
  std::string text = std::to_string(v.size()) + "\n";
  for (auto& x : v) {
    x = static_cast<int32_t>(rng());
    text += std::to_string(x) + (rng() % 7 == 0 ? "\n" : " ");
  }
  std::sort(v.begin(), v.end());
  std::string want;
  for (int32_t x : v) {
    want += std::to_string(x) + " ";
  }
  for (size_t bufsize : {7U, 4096U}) {
    scratch_dir dir;
    write_file(dir / "in", text);
    EXPECT_EQ(sort_file({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, bufsize),
              sort_ok);
    EXPECT_EQ(read_file(dir / "out"), want);
  }
}

TEST(SortFile, MemoryFollowsTheDataPresent) {
  if (const char* why = why_no_address_limit()) {
    GTEST_SKIP() << why;
  }
  // 2,000,000,000 values would be 8 GB; the child may take 64 MiB more.
  scratch_dir dir;
  write_file(dir / "in", "2000000000 1 2 3 4 5");
  int code = in_limited_child(64 << 20, [&] {
    return -sort_file({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()});
  });
  EXPECT_EQ(code, -sort_bad_value);
}

}  // namespace
