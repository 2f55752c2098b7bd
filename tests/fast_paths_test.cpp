// numsort's scalar merges and its number formatters, each held directly
// to its plain twin: the merges to std::merge, the formatter to snprintf's
// "%d ", and the eight-at-once formatter to the formatter.  Also the
// number reader's fast paths asked for fewer numbers than the buffer
// holds, against read_int, and the writer of numbers, eights and ones,
// through buffers of every size.  (The wide merge is held to std::merge, and the
// reader's fast paths to read_int on awkward tokens, in numsort_test.cpp.)
#include "fast_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "byte_lanes.h"
#include "cpu_features.h"
#include "format_int.h"
#include "io.h"
#include "kernels.h"
#include "merge_scalar.h"
#include "read_numbers.h"
#include "testutil.h"
#include "tiers.h"
#include "write_numbers.h"

namespace {

// What no merge writes: a value still in place past the end of an output
// shows that nothing was written there.
constexpr int32_t kUnwritten = 0x5A5A5A5A;

// How the values of two runs are drawn: the value of the k-th element of
// run 0 (the left one) or run 1, before each run is sorted.
struct run_shape {
  const char* name;
  std::function<int32_t(size_t run, size_t k)> value;
};

std::vector<run_shape> run_shapes(std::mt19937* rng) {
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX};
  return {
      {"random", [rng](size_t, size_t) { return static_cast<int32_t>((*rng)()); }},
      // Values equal across the runs, which must come left first.
      {"few values", [rng](size_t, size_t) { return static_cast<int32_t>((*rng)() % 3); }},
      // One run used up long before the other, either one.
      {"left below right",
       [](size_t run, size_t k) { return static_cast<int32_t>(run * 1000 + k); }},
      {"right below left",
       [](size_t run, size_t k) { return static_cast<int32_t>(k - run * 1000); }},
      {"extremes", [rng, extremes](size_t, size_t) { return extremes[(*rng)() % 4]; }},
      {"all equal", [](size_t, size_t) { return 7; }},
  };
}

// A left run of na values and a right run of nb values after it, each
// ascending, as the sort has them in its list.
std::vector<int32_t> two_runs(const run_shape& shape, size_t na, size_t nb) {
  std::vector<int32_t> v(na + nb);
  for (size_t k = 0; k < v.size(); ++k) {
    v[k] = k < na ? shape.value(0, k) : shape.value(1, k - na);
  }
  std::sort(v.data(), v.data() + na);
  std::sort(v.data() + na, v.data() + v.size());
  return v;
}

// The runs of v, the first na values and the rest, merged by std::merge.
std::vector<int32_t> std_merged(const std::vector<int32_t>& v, size_t na) {
  std::vector<int32_t> want(v.size());
  std::merge(v.data(), v.data() + na, v.data() + na, v.data() + v.size(), want.data());
  return want;
}

// The merges of the lowest divisions, a part of two with a part of one or
// two, on every order of their values, equal ones and the extremes
// included: each ascending pair of `values` beside each value and beside
// each ascending pair.
TEST(ScalarMerge, TwoWithOneAndTwoWithTwoMatchStdMerge) {
  const int32_t values[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
  std::vector<std::vector<int32_t>> rights;
  std::vector<std::vector<int32_t>> pairs;
  for (int32_t a : values) {
    rights.push_back({a});
    for (int32_t b : values) {
      if (a <= b) {
        pairs.push_back({a, b});
      }
    }
  }
  rights.insert(rights.end(), pairs.begin(), pairs.end());
  for (const auto& left : pairs) {
    for (const auto& right : rights) {
      std::vector<int32_t> v = left;
      v.insert(v.end(), right.begin(), right.end());
      std::vector<int32_t> got(v.size() + 2, kUnwritten);
      (right.size() == 1 ? merge_two_and_one : merge_two_and_two)(v.data(), got.data());
      std::vector<int32_t> want = std_merged(v, 2);
      want.resize(v.size() + 2, kUnwritten);
      EXPECT_EQ(got, want) << ::testing::PrintToString(v);
    }
  }
}

// merge_halves, with the left run as long as the right one (an even
// length) or one longer (odd), on every length up to 70 and a few longer
// ones: its last steps, the middle of an odd length and the loads ahead
// at both ends meet the runs' edges at every offset.
TEST(ScalarMerge, HalvesMatchStdMerge) {
  std::mt19937 rng(3);
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 70; ++n) {
    lengths.push_back(n);
  }
  lengths.insert(lengths.end(), {127, 128, 129, 1000, 1001});
  for (const run_shape& shape : run_shapes(&rng)) {
    for (size_t n : lengths) {
      size_t na = (n + 1) / 2;
      std::vector<int32_t> v = two_runs(shape, na, n - na);
      std::vector<int32_t> got(n + 2, kUnwritten);
      merge_halves({.lo = v.data(), .left = na, .n = n}, got.data());
      std::vector<int32_t> want = std_merged(v, na);
      want.resize(n + 2, kUnwritten);
      EXPECT_EQ(got, want) << shape.name << " n=" << n;
    }
  }
}

// merge_into on the runs of v (the left one na long) as the sort calls it:
// it writes until the left run is used up, and what is left of the right
// run stays where it is, so that what it wrote, then the rest of v, is
// the merged runs.  With equal values left first, it stops right after
// the left run's last value, which follows every right value below it.
void check_merge_into(const std::vector<int32_t>& v, size_t na, const std::string& what) {
  const int32_t* lo = v.data();
  const int32_t* end = lo + v.size();
  std::vector<int32_t> out(v.size() + 2, kUnwritten);
  auto written = static_cast<size_t>(merge_into(lo, lo + na, end, out.data()) - out.data());
  auto right_below = std::count_if(lo + na, end, [&](int32_t x) { return x < lo[na - 1]; });
  EXPECT_EQ(written, na + static_cast<size_t>(right_below)) << what;
  ASSERT_LE(written, v.size()) << what;
  std::vector<int32_t> got(out.data(), out.data() + written);
  got.insert(got.end(), lo + written, end);
  EXPECT_EQ(got, std_merged(v, na)) << what;
  EXPECT_TRUE(std::all_of(out.data() + written, out.data() + out.size(),
                          [](int32_t x) { return x == kUnwritten; }))
      << what << ": written past its end";
}

// Runs of 1, 2, 3 and more values; the left run shorter than the right
// one, as long, one or two longer (the top division of an even count) or
// far longer; the right run empty (a first division at the range's end).
TEST(ScalarMerge, IntoMatchesStdMergeAndStopsAfterTheLeftRun) {
  std::mt19937 rng(4);
  const size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 9, 17, 64, 201};
  for (const run_shape& shape : run_shapes(&rng)) {
    for (size_t na : lengths) {
      for (size_t nb : lengths) {
        if (na > 0) {
          check_merge_into(
              two_runs(shape, na, nb), na,
              std::string(shape.name) + " na=" + std::to_string(na) + " nb=" + std::to_string(nb));
        }
      }
    }
  }
}

// What printf's "%d " writes for v.
std::string printf_d(int32_t v) {
  char buf[16];
  int len = snprintf(buf, sizeof buf, "%d ", v);
  return {buf, static_cast<size_t>(len)};
}

// What format_int writes for v, and a note if it stored anything past the
// kFormattedMax bytes it may use.
std::string formatted(int32_t v) {
  unsigned char buf[kFormattedMax + 4];
  memset(buf, '#', sizeof buf);
  size_t len = std::min(format_int(v, buf), sizeof buf);
  std::string got(reinterpret_cast<const char*>(buf), len);
  if (std::count(buf + kFormattedMax, buf + sizeof buf, '#') != sizeof buf - kFormattedMax) {
    got += " (stored past its bytes)";
  }
  return got;
}

// Values at the edges of each branch: 0, every power of ten, the numbers
// on either side of it and their negatives (1 to 10 digits: within one
// step of 8 digits, or 9 and 10 digits led by one digit or two), trailing
// zeros, the extremes.
std::vector<int32_t> edge_values() {
  std::vector<int32_t> values = {0,    INT32_MIN, INT32_MIN + 1, INT32_MAX,   120,
                                 -120, 20000000,  1230000000,    -2000000000, 2100000000};
  for (int64_t p = 1; p <= 1000000000; p *= 10) {
    for (int64_t x : {p - 1, p, p + 1}) {
      values.push_back(static_cast<int32_t>(x));
      values.push_back(static_cast<int32_t>(-x));
    }
  }
  return values;
}

// Every value of each 4-digit half of a step's 8 digits, the other half 0
// or the digits' complement, in numbers of 4, 8, 9 and 10 digits; then
// random values.
std::vector<int32_t> half_and_random_values() {
  std::vector<int32_t> values;
  for (int32_t h = 0; h < 10000; ++h) {
    for (int32_t x : {h, h * 10000, h * 10000 + 9999 - h, 100000000 + h * 10001, 2100000000 + h}) {
      values.push_back(x);
      values.push_back(-x);
    }
  }
  std::mt19937 rng(9);
  for (int k = 0; k < 100000; ++k) {
    values.push_back(static_cast<int32_t>(rng()));
  }
  return values;
}

TEST(FormatInt, WritesWhatPercentDWrites) {
  for (const auto& values : {edge_values(), half_and_random_values()}) {
    int mismatches = 0;
    for (int32_t v : values) {
      std::string want = printf_d(v);
      std::string got = formatted(v);
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << "format_int wrote '" << got << "', %d writes '" << want << "'";
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Each eight-at-once formatter the processor runs against format_int on
// the same values, in groups of eight that mix every branch: the edge
// values in order, then shuffled, then all values of one length of text
// together, and random values; nothing stored past the room it may use.
TEST(FormatEight, WritesWhatFormatIntWrites) {
  std::vector<const kernel*> formats;
  for (const kernel* k : kernels_here(kernel_job::writer)) {
    if (k->format != nullptr) {
      formats.push_back(k);
    }
  }
  if (formats.empty()) {
    GTEST_SKIP() << "no eight-at-once writer in this build or on this processor: write_ints"
                    " formats one number at a time";
  }
  std::vector<int32_t> values = edge_values();
  std::vector<int32_t> halves = half_and_random_values();
  std::mt19937 rng(13);
  std::vector<int32_t> shuffled = values;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  values.insert(values.end(), shuffled.begin(), shuffled.end());
  std::stable_sort(shuffled.begin(), shuffled.end(),
                   [](int32_t a, int32_t b) { return formatted(a).size() < formatted(b).size(); });
  values.insert(values.end(), shuffled.begin(), shuffled.end());
  values.insert(values.end(), halves.begin(), halves.end());
  for (const kernel* writer : formats) {
    const char* name = writer->name;
    const format_kernel format_eight = writer->format;
    int mismatches = 0;
    for (size_t k = 0; k + 8 <= values.size(); k += 8) {
      std::string want;
      for (size_t j = 0; j < 8; ++j) {
        want += formatted(values[k + j]);
      }
      unsigned char buf[kFormatEightRoom + 16];
      memset(buf, '#', sizeof buf);
      size_t len = format_eight(&values[k], buf);
      std::string got(reinterpret_cast<const char*>(buf), std::min(len, sizeof buf));
      if (std::count(buf + kFormatEightRoom, buf + sizeof buf, '#') != 16) {
        got += " (stored past its room)";
      }
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << name << " wrote '" << got << "', format_int '" << want << "'";
      }
    }
    EXPECT_EQ(mismatches, 0) << name;
  }
}

// `count` numbers of 1 to 10 digits, every third with a minus sign and
// some others with a plus sign, between varied white space.
std::string numbers_text(size_t count) {
  std::mt19937 rng(12);
  const char* gaps[] = {" ", "\n", "\t ", "   "};
  std::string text;
  for (size_t k = 0; k < count; ++k) {
    text += k % 3 == 0 ? "-" : k % 7 == 0 ? "+" : "";
    text += std::to_string(1000000000 + rng() % 1000000000).substr(0, 1 + k % 10);
    text += gaps[rng() % 4];
  }
  return text;
}

// The numbers of the file at path through a buffer of bufsize bytes: as
// read_int reads them one at a time (read == nullptr), or as read_ints
// gives them with the reader kernel `read` when asked for `chunk` at a
// time, as the file job asks for its list's free room.  Reading ends at a call that gives fewer
// than it was asked for, or that writes past them.
std::vector<int32_t> numbers_of(const std::string& path, size_t bufsize, read_kernel read,
                                size_t chunk) {
  int fd = open(path.c_str(), O_RDONLY);
  reader r;
  EXPECT_TRUE(fd >= 0 && reader_init(&r, fd, bufsize)) << path;
  std::vector<int32_t> got;
  for (bool more = true; more;) {
    size_t k = got.size();
    got.resize(k + chunk + 1, kUnwritten);
    size_t n = read == nullptr ? (read_int(&r, &got[k]) ? 1 : 0)
                               : read_ints(&r, got.data() + k, chunk, read);
    EXPECT_EQ(got[k + chunk], kUnwritten) << "a value written past the " << chunk << " asked for";
    more = n == chunk && got[k + chunk] == kUnwritten;
    got.resize(k + n);
  }
  reader_free(&r);
  close(fd);
  return got;
}

// Asked for fewer numbers than the buffer holds, each scan stops right
// after the last one asked for, wherever it lies in a 64-byte block or in
// the stretch the 8-digit scan reads, and the next call goes on from
// there: in calls of 1 to 9 numbers, the same numbers as read_int's.
TEST(ReadInts, StopsRightAfterTheNumbersAskedFor) {
  scratch_dir dir;
  write_file(dir / "in", numbers_text(300));
  for (size_t bufsize : {100U, 4096U}) {
    std::vector<int32_t> want = numbers_of(dir / "in", bufsize, nullptr, 1);
    ASSERT_EQ(want.size(), 300U);
    for (const kernel* k : kernels_here(kernel_job::reader)) {
      for (size_t chunk = 1; chunk <= 9; ++chunk) {
        EXPECT_EQ(numbers_of(dir / "in", bufsize, k->read, chunk), want)
            << k->name << ", buffer " << bufsize << ", calls of " << chunk;
      }
    }
  }
}

// What write_ints writes through a writer of bufsize bytes, and whether
// it stored anything in the 64 bytes past them.
struct written_ints {
  std::string text;
  bool ok;
  bool past_the_buffer;
};

written_ints write_through(const std::string& path, size_t bufsize,
                           const std::vector<int32_t>& values) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  writer w;
  EXPECT_TRUE(fd >= 0 && writer_init(&w, fd, bufsize + 64)) << path;
  // The writer works in the first bufsize bytes; the rest are a guard.
  w.size = bufsize;
  memset(w.buf + bufsize, '#', 64);
  bool ok = write_ints(&w, values.data(), values.size());
  bool past = std::count(w.buf + bufsize, w.buf + bufsize + 64, '#') != 64;
  writer_free(&w);
  close(fd);
  return {read_file(path), ok, past};
}

// Through a writer of every size from the least it may have to past two
// rounds of eights, lists of up to 12 eights (the widest values first,
// then random ones): each value once and in order,
// eights and ones alike, and nothing stored past the writer's buffer.
TEST(WriteInts, EveryBufferSizeEveryLength) {
  std::vector<int32_t> values;
  values.reserve(96);
  for (int32_t k = 0; k < 48; ++k) {
    values.push_back(INT32_MIN + k);  // 12 bytes each, the most a value takes
  }
  std::mt19937 rng(21);
  for (int k = 0; k < 48; ++k) {
    values.push_back(static_cast<int32_t>(rng()) >> (rng() % 32));
  }
  scratch_dir dir;
  int failures = 0;
  // Lengths around each whole number of eights, and between them.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= values.size(); ++n) {
    if (n < 18 || n % 8 <= 1 || n % 8 == 7 || n == values.size()) {
      lengths.push_back(n);
    }
  }
  for (size_t bufsize = kFormattedMax; bufsize <= 2 * kFormatEightRoom + 16; ++bufsize) {
    for (size_t n : lengths) {
      std::vector<int32_t> list(values.begin(), values.begin() + static_cast<ptrdiff_t>(n));
      std::string want;
      for (int32_t v : list) {
        want += formatted(v);
      }
      written_ints got = write_through(dir / "out", bufsize, list);
      if ((got.text != want || !got.ok || got.past_the_buffer) && ++failures <= 5) {
        ADD_FAILURE() << "buffer " << bufsize << ", " << n << " values: '" << got.text
                      << "', want '" << want << "'" << (got.ok ? "" : " (failed)")
                      << (got.past_the_buffer ? " (stored past the buffer)" : "");
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Each classifier the readers are built on, against the bytes one at a
// time, on blocks of fillers of each kind; the vector ones where the
// processor runs them.
TEST(ReaderClassifiers, EachAgreesWithIsDigitAndIsSpace) {
  std::vector<const kernel*> wide;
  for (const kernel* k : kernels_here(kernel_job::reader)) {
    if (k->kinds != nullptr) {
      wide.push_back(k);
    }
  }
  int failures = 0;
  for_each_byte_in_each_lane(
      {'7', ' ', '-', 'x', '\r', '/', ':', 0xB0, 0xFF}, [&](const unsigned char* b, size_t lane) {
        byte_kinds want = {0, 0, 0};
        for (size_t k = 0; k < 64; ++k) {
          want.digit |= is_digit(b[k]) ? uint64_t{1} << k : 0;
          want.minus |= b[k] == '-' ? uint64_t{1} << k : 0;
          want.space |= is_space(b[k]) ? uint64_t{1} << k : 0;
        }
        for (const kernel* c : wide) {
          byte_kinds got = c->kinds(b);
          if ((got.digit != want.digit || got.minus != want.minus || got.space != want.space) &&
              ++failures <= 5) {
            ADD_FAILURE() << c->name << ": byte " << int{b[lane]} << " in lane " << lane;
          }
        }
        const unsigned char* eight = b + lane / 8 * 8;
        unsigned run = 0;
        while (run < 8 && is_digit(eight[run])) {
          ++run;
        }
        if (digit_run(load_lanes(eight)) != run && ++failures <= 5) {
          ADD_FAILURE() << "digit_run: byte " << int{b[lane]} << " in lane " << lane;
        }
      });
  EXPECT_EQ(failures, 0);
}

// Each kernel is chosen only on a processor with every feature its code
// is compiled for: with any one of them missing (a processor with part of
// AVX-512, or AVX-512 without AVX2's BMI2), the next of its job that runs
// is chosen instead, and the rest do not matter; each job's portable
// kernel, last, runs on any processor.
TEST(FastPaths, EachIsChosenOnlyWithEveryFeatureItUses) {
  std::span<const kernel> list = carried_kernels();
  for (const kernel& k : list) {
    const kernel* next = nullptr;  // the one chosen when k cannot run
    for (const kernel* p = &k + 1; p < list.data() + list.size() && next == nullptr; ++p) {
      next = p->job == k.job ? p : nullptr;
    }
    EXPECT_EQ(next == nullptr, *k.needs == '\0') << k.name << ": the portable kernel is last";
    EXPECT_TRUE(runs_on(k, k.features)) << k.name;
    for (uint32_t f = 1; f != 0; f <<= 1) {
      if ((k.features & f) == 0) {
        continue;
      }
      EXPECT_FALSE(runs_on(k, UINT32_MAX & ~f)) << k.name << " without feature " << f;
      EXPECT_FALSE(runs_on(k, k.features & ~f)) << k.name << " without feature " << f;
      // Then the fastest of its job that does run is chosen: the first
      // after it in the list (fastest first) that runs without f.
      const kernel* instead = nullptr;
      for (const kernel* p = &k + 1; p < list.data() + list.size() && instead == nullptr; ++p) {
        instead = p->job == k.job && runs_on(*p, k.features & ~f) ? p : nullptr;
      }
      EXPECT_EQ(&best_on(k.job, k.features & ~f), instead) << k.name << " without feature " << f;
    }
  }
  for (kernel_job job :
       {kernel_job::reader, kernel_job::merge, kernel_job::writer, kernel_job::byte_masks}) {
    EXPECT_EQ(*best_on(job, 0).needs, '\0') << best_on(job, 0).name;
  }
}

// The names a target attribute takes, read into the features of
// cpu_features.h; a name it does not know gives one no processor has.
TEST(FastPaths, TargetStringsGiveTheirFeatures) {
  // With what each brings: AVX2 needs SSE2, AVX-512F needs AVX2, every
  // other AVX-512 extension AVX-512F, VBMI and VBMI2 AVX-512BW.
  const uint32_t avx2 = cpu_avx2 | cpu_sse2;
  const uint32_t f = cpu_avx512f | avx2;
  const uint32_t bw = cpu_avx512bw | f;
  const struct {
    const char* target;
    uint32_t features;
  } cases[] = {
      {"", 0},
      {"sse2", cpu_sse2},
      {"avx2", avx2},
      {"bmi2", cpu_bmi2},
      {"avx512f", f},
      {"avx512cd", cpu_avx512cd | f},
      {"avx512vl", cpu_avx512vl | f},
      {"avx512bw,bmi2", bw | cpu_bmi2},
      {"avx512vbmi", cpu_avx512vbmi | bw},
      {"avx512vbmi2,avx512vbmi", cpu_avx512vbmi2 | cpu_avx512vbmi | bw},
      {"avx2,avx512", avx2 | cpu_unknown},
      {"avx2,", avx2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(features_of(c.target), c.features) << c.target;
  }
}

// The flags /proc/cpuinfo gives the processor, or none where there is no
// such file.  (Unused off x86-64, where no feature is read at all.)
[[maybe_unused]] std::vector<std::string> cpuinfo_flags() {
  std::vector<std::string> flags;
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (f == nullptr) {
    return flags;
  }
  char line[8192];
  while (flags.empty() && fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, "flags", 5) != 0) {
      continue;
    }
    for (char* w = strtok(strchr(line, ':') + 1, " \n"); w != nullptr; w = strtok(nullptr, " \n")) {
      flags.emplace_back(w);
    }
  }
  (void)fclose(f);
  return flags;
}

// What cpu_features() says of this processor is what the kernel says of it
// in /proc/cpuinfo, feature by feature (the names there are the same but
// for avx512_vbmi2): a feature read wrongly would choose a kernel the
// processor cannot run, or pass over one it can.  Not under an emulator
// of another processor, whose /proc/cpuinfo is the host's (the entries
// of tests/CMakeLists.txt that run this program under qemu leave it out).
TEST(CpuFeatures, AreWhatTheSystemSaysOfTheProcessor) {
#if !defined(__x86_64__)
  EXPECT_EQ(cpu_features(), 0U) << "no x86-64 features off x86-64";
#else
  std::vector<std::string> flags = cpuinfo_flags();
  if (flags.empty()) {
    GTEST_SKIP() << "no /proc/cpuinfo to hold the processor's features to";
  }
  for (const cpu_feature_name& f : kFeatureNames) {
    std::string name = f.name == "avx512vbmi2" ? "avx512_vbmi2" : std::string(f.name);
    bool listed = std::find(flags.begin(), flags.end(), name) != flags.end();
    EXPECT_EQ((cpu_features() & f.feature) != 0, listed) << name;
  }
#endif
}

// The list holds exactly the kernels of the build's tier (CMake's
// FAST_PATHS), each under its own switch: the portable ones, and one for
// each switch the tier turns on, of the same name.
TEST(FastPaths, TheListIsTheTiersKernels) {
  std::vector<std::string> want;
  std::string switches = CARRIED_KERNELS;
  for (size_t at = 0; at < switches.size();) {
    size_t end = std::min(switches.find(' ', at), switches.size());
    std::string name = switches.substr(at, end - at);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    want.push_back(name);
    at = end + 1;
  }
  std::vector<std::string> got;
  for (const kernel& k : carried_kernels()) {
    if (*k.needs != '\0') {
      got.emplace_back(k.name);
    }
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

}  // namespace
