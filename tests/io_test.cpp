// The shared reader and writer: names across refills, errors told apart,
// the file pair's guard.
#include "io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stop.h"
#include "testutil.h"
#include "tiers.h"

#if !defined(_WIN32)
// The test program is linked with every close going through here
// (--wrap=close), so that a test can have one fail: the descriptor is
// closed, and the call reports EIO, as a close that lost the data does.
int close_to_fail = -1;
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  int r = __real_close(fd);
  if (fd >= 0 && fd == close_to_fail) {
    close_to_fail = -1;
    errno = EIO;
    return -1;
  }
  return r;
}
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace {

#if defined(_WIN32)
int open_to_write(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int open_to_read(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
#else
int open_to_write(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT, 0666); }
#endif

// The names read_name finds in text through a buffer of bufsize bytes.
std::vector<std::string> names_in(const std::string& text, size_t bufsize) {
  std::vector<std::string> got;
  drain_file(text, bufsize, [&](reader* r) {
    char* name = nullptr;
    while (read_name(r, &name) == name_found) {
      got.emplace_back(name);
      free(name);
    }
  });
  return got;
}

TEST(ReadName, WordsSplitOnExactlyTheSixWhiteSpaceBytesCutAtNulAndPathMax) {
  using v = std::vector<std::string>;
  const std::string longest(kNameMax, 'w');
  struct {
    std::string in;
    v want;
  } cases[] = {
      {"", {}},
      {" \t\n\v\f\r", {}},
      {"one", {"one"}},
      {"  a bb\tccc\n\ndddd\r\n", {"a", "bb", "ccc", "dddd"}},
      {std::string("a\0b c", 5), {"a", "c"}},
      {std::string("\0\0x y", 5), {"", "y"}},
      {"\xc3\xa9t\xc3\xa9 \xa0x", {"\xc3\xa9t\xc3\xa9", "\xa0x"}},
      {std::string(kNameMax - 1, 'w') + " x", {std::string(kNameMax - 1, 'w'), "x"}},
      // Past kNameMax bytes a name is cut, and stays one no open accepts.
      {longest + "tail x", {longest, "x"}},
      {std::string(kNameMax + 100000, 'w') + "\ny", {longest, "y"}},
  };
  for (const auto& c : cases) {
    for (size_t bufsize : {1U, 2U, 3U, 7U, 4096U}) {
      if (c.in.size() > 10000 && bufsize < 7) {
        continue;  // a read per byte or two of 200 KB costs minutes under Wine
      }
      EXPECT_EQ(names_in(c.in, bufsize), c.want) << "buffer " << bufsize;
    }
  }
}

TEST(ReadName, ReadErrorIsNoName) {
  // Reading a file open only for writing fails: at once, or (with "ab"
  // already in the buffer) in the middle of a name, whose memory must then
  // be given back (the sanitizer build's leak check sees it).
  for (const char* held : {"", "ab"}) {
    scratch_dir dir;
    int fd = open_to_write(dir / "f");
    reader r;
    reader_init(&r, fd, 16);
    r.len = strlen(held);
    memcpy(r.buf, held, r.len);
    char* name = nullptr;
    EXPECT_EQ(read_name(&r, &name), name_missing) << held;
    EXPECT_EQ(name, nullptr);
    reader_free(&r);
    close(fd);
  }
}

TEST(Writer, ReportsErrorsSeenOnlyAtFlush) {
#if defined(_WIN32)
  // No /dev/full: a file open only for reading refuses every write.
  scratch_dir dir;
  write_file(dir / "f", "");
  int fd = open_to_read(dir / "f");
#else
  int fd = open("/dev/full", O_WRONLY);
#endif
  ASSERT_GE(fd, 0);
  writer w;
  writer_init(&w, fd, 64);
  writer_put(&w, "abc", 3);
  EXPECT_FALSE(w.failed);
  EXPECT_FALSE(writer_flush(&w));
  writer_free(&w);
  close(fd);
}

TEST(Writer, PassesLargeAndSmallPiecesThroughInOrder) {
  scratch_dir dir;
  int fd = open_to_write(dir / "out");
  writer w;
  writer_init(&w, fd, 16);
  std::string want;
  for (size_t n : {1U, 15U, 16U, 17U, 3U, 40U, 2U}) {
    std::string piece(n, static_cast<char>('a' + n % 26));
    writer_put(&w, piece.data(), piece.size());
    want += piece;
  }
  EXPECT_TRUE(writer_flush(&w));
  writer_free(&w);
  close(fd);
  EXPECT_EQ(read_file(dir / "out"), want);
}

TEST(OpenPair, OpensOrRefusesAsTheRulesSay) {
  // In each folder: "in" and "old" hold data, "dir" is a folder.
  struct {
    const char* in;
    const char* out;
    open_result want;
    const char* out_after;  // the output's bytes afterwards, or null for a folder
  } cases[] = {
      {"in", "old", open_ok, ""},  // emptied
      {"in", "new", open_ok, ""},  // created
      // The output is created or emptied even when the input is missing.
      {"nope", "old", open_failed, ""},
      {"nope", "new", open_failed, ""},
      {"in", "no/such/out", open_failed, "<missing>"},
      {"in", "dir", open_failed, nullptr},
      {"dir", "old", open_ok, ""},  // a folder opens; reading it fails later
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "in", "data");
    write_file(dir / "old", "old data");
    ASSERT_TRUE(std::filesystem::create_directory(dir / "dir"));
    fd_pair fds;
    std::string what = std::string(c.in) + " -> " + c.out;
    EXPECT_EQ(open_pair({.in = (dir / c.in).c_str(), .out = (dir / c.out).c_str()}, &fds), c.want)
        << what;
    if (c.want == open_ok) {
      EXPECT_TRUE(fds.in >= 0 && fds.out >= 0) << what;
      EXPECT_TRUE(close_pair(fds, false, 0)) << what;
    } else {
      EXPECT_TRUE(fds.in == -1 && fds.out == -1) << what;
    }
    if (c.out_after != nullptr) {
      EXPECT_EQ(read_file(dir / c.out), c.out_after) << what;
    }
    EXPECT_EQ(read_file(dir / "in"), "data") << what;
  }
  // Every name of the input as the output: nothing is opened or emptied.
  scratch_dir dir;
  write_file(dir / "in", "data");
  for (const std::string& out : names_for_one_file(dir, "in")) {
    fd_pair fds;
    EXPECT_EQ(open_pair({.in = (dir / "in").c_str(), .out = out.c_str()}, &fds), open_same_file)
        << out;
    EXPECT_TRUE(fds.in == -1 && fds.out == -1) << out;
    EXPECT_EQ(read_file(dir / "in"), "data") << out;
  }
}

TEST(OpenPair, AnInputThatExistsButCannotBeOpenedIsNotWrittenOver) {
#if defined(_WIN32)
  GTEST_SKIP() << "makes a file this process may not read with POSIX modes and setuid";
#else
  // Mode 0200: the input cannot be opened for reading, but it still is
  // the output's file, and emptying it would destroy it.  Root reads
  // everything, so the check runs as nobody there.
  scratch_dir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  std::string f = dir / "f";
  write_file(f, "keep me");
  ASSERT_EQ(chmod(f.c_str(), 0200), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(77);
    }
    if (open(f.c_str(), O_RDONLY) >= 0) {
      _exit(78);
    }
    fd_pair fds;
    _exit(open_pair({.in = f.c_str(), .out = f.c_str()}, &fds) == open_same_file ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  int code = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  if (code == 77 || code == 78) {
    GTEST_SKIP() << "cannot make a file this process may not read";
  }
  EXPECT_EQ(code, 0);
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  EXPECT_EQ(read_file(f), "keep me");
#endif
}

TEST(CutOutput, CutsAFileOrBlanksWhatItCannotCut) {
  // A file that can shrink is cut; one that refuses to shrink keeps its
  // size with blanks after the kept bytes; a pipe is left alone.
  scratch_dir dir;
  write_file(dir / "f", "12 345 678");
  int fd = open_to_write(dir / "f");
  cut_output(fd, 7);
  close(fd);
  EXPECT_EQ(read_file(dir / "f"), "12 345 ");
  std::string text = "12 345 678" + std::string(2000, '9');
#if defined(_WIN32)
  // A file with a view mapped over its end cannot be cut shorter than the
  // view, on Windows; Wine lets it shrink.  Found by trying.
  write_file(dir / "g", text);
  fd = _open((dir / "g").c_str(), _O_RDWR | _O_BINARY);
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  HANDLE mapping = CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  cut_output(fd, 7);
  std::string got(static_cast<const char*>(view), text.size());
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  close(fd);
  if (read_file(dir / "g").size() == 7) {
    GTEST_SKIP() << "this Windows lets a mapped file shrink: nothing refuses a cut here";
  }
  EXPECT_EQ(got, "12 345 " + std::string(text.size() - 7, ' '));
  HANDLE ends[2];
  ASSERT_TRUE(CreatePipe(&ends[0], &ends[1], nullptr, 0));
  int wfd = _open_osfhandle(reinterpret_cast<intptr_t>(ends[1]), _O_WRONLY);
  cut_output(wfd, 0);
  close(wfd);
  CloseHandle(ends[0]);
#else
  fd = memfd_create("sealed", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) == 0) {
    cut_output(fd, 7);
    std::string got(text.size() + 1, '?');
    got.resize(static_cast<size_t>(pread(fd, got.data(), got.size(), 0)));
    EXPECT_EQ(got, "12 345 " + std::string(text.size() - 7, ' '));
  }
  close(fd);
  // One that refuses the blanks too (sealed against writing, as a file
  // made immutable meanwhile): the cut gives up at once and leaves it as
  // it is.  In a child, so that a cut that kept trying ends by the alarm.
  fd = memfd_create("sealed", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_WRITE), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    cut_output(fd, 7);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the cut went on trying";
  std::string left(text.size() + 1, '?');
  left.resize(static_cast<size_t>(pread(fd, left.data(), left.size(), 0)));
  EXPECT_EQ(left, text);
  close(fd);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  cut_output(ends[1], 0);
  close(ends[0]);
  close(ends[1]);
#endif
}

TEST(ClosePair, OnceTheOutputIsGivenUpAStopSignalCutsNothing) {
#if defined(_WIN32)
  GTEST_SKIP() << "sends a stopping signal, which Windows does not have (its stop handler is "
                  "tested in WindowsStop)";
#else
  // The output given up after a failure, or after its own close failed:
  // the handler watches nothing then, so a stopping signal that comes
  // while the program says its message cuts no other file: not standard
  // input, open for reading and writing on the file of names, nor files
  // opened since, which take the numbers the output's descriptors had.
  const std::vector<std::string> later = {"later1", "later2", "later3"};
  for (bool close_fails : {false, true}) {
    scratch_dir dir;
    write_file(dir / "in", "data");
    write_file(dir / "names", "in out\n");
    for (const std::string& name : later) {
      write_file(dir / name, "keep me");
    }
    pid_t pid = fork();
    if (pid == 0) {
      int names = open((dir / "names").c_str(), O_RDWR);
      fd_pair fds;
      if (names < 0 || dup2(names, 0) != 0 ||
          open_pair({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, &fds) != open_ok ||
          write(fds.out, "12 34", 5) != 5) {
        _exit(1);
      }
      stop_signals_catch();
      close_to_fail = close_fails ? fds.out : -1;
      if (close_pair(fds, !close_fails, 3)) {
        _exit(2);
      }
      for (const std::string& name : later) {
        if (open((dir / name).c_str(), O_RDWR) < 0) {
          _exit(4);
        }
      }
      (void)raise(SIGTERM);
      _exit(3);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << close_fails << " " << st;
    EXPECT_EQ(read_file(dir / "names"), "in out\n") << close_fails;
    for (const std::string& name : later) {
      EXPECT_EQ(read_file(dir / name), "keep me") << name << " " << close_fails;
    }
    EXPECT_EQ(read_file(dir / "out"), "12 ") << close_fails;
  }
#endif
}

TEST(OpenPair, LeavesTheSignalMaskAsItWas) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no signal mask (its stop handler is tested in WindowsStop)";
#else
  // Without stop_signals_catch (as for a caller other than the two
  // programs' mains), a job leaves no stopping signal blocked behind it,
  // whether it succeeds or fails.
  for (bool failed : {false, true}) {
    scratch_dir dir;
    write_file(dir / "in", "data");
    fd_pair fds;
    ASSERT_EQ(open_pair({.in = (dir / "in").c_str(), .out = (dir / "out").c_str()}, &fds), open_ok);
    close_pair(fds, failed, 0);
    sigset_t now;
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &now), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      EXPECT_EQ(sigismember(&now, sig), 0) << sig << (failed ? " after a failure" : "");
    }
  }
#endif
}

// Each way of computing the byte masks the build carries (the kernel
// list's), the portable one on every build.
std::vector<const kernel*> mask_twins() {
  std::vector<const kernel*> twins;
  for (const kernel& k : carried_kernels()) {
    if (k.job == kernel_job::byte_masks) {
      twins.push_back(&k);
    }
  }
  return twins;
}

// The mask of the first n bytes at b for which `is` holds, byte by byte.
template <typename Is>
uint64_t mask_by_bytes(const unsigned char* b, size_t n, Is is) {
  uint64_t want = 0;
  for (size_t k = 0; k < n; ++k) {
    want |= is(b[k]) ? uint64_t{1} << k : 0U;
  }
  return want;
}

// Each mask of each twin against is_space and ==, on blocks of fillers
// that are and are not white space or the byte sought.
TEST(ByteMasks, EachAgreesWithIsSpaceAndEquality) {
  const unsigned char sought[] = {'#', 'd', ' ', 0, 0x7F, 0x80, 0xA3, 0xFF};
  auto space = [](unsigned char c) { return is_space(c); };
  for (const kernel* twin : mask_twins()) {
    const mask_functions& t = *twin->masks;
    int failures = 0;
    auto check = [&](const unsigned char* b, size_t lane) {
      const unsigned char* sixteen = b + lane / 16 * 16;
      bool ok = t.spaces64(b) == mask_by_bytes(b, 64, space) &&
                t.spaces16(sixteen) == mask_by_bytes(sixteen, 16, space);
      for (unsigned char c : sought) {
        auto equal = [c](unsigned char x) { return x == c; };
        ok = ok && t.equal64(b, c) == mask_by_bytes(b, 64, equal);
      }
      if (!ok && ++failures <= 5) {
        ADD_FAILURE() << twin->name << ": byte " << int{b[lane]} << " in lane " << lane << " among "
                      << int{b[(lane + 1) % 64]};
      }
    };
    for_each_byte_in_each_lane({'x', ' ', '#', '\t', '\r', 0x80, 0x89, 0xA0, 0xFF, 0}, check);
    EXPECT_EQ(failures, 0) << twin->name;
  }
}

// The list search, for every byte sought, every list length, the byte at
// every place of the 32 read or nowhere, and every byte past the list
// either another or the byte sought: only a place before the length is
// found, and found where it is.
TEST(ByteMasks, ListSearchFindsTheByteOnlyInsideTheList) {
  for (const kernel* twin : mask_twins()) {
    const mask_functions& t = *twin->masks;
    int failures = 0;
    for (unsigned c = 0; c < 256; ++c) {
      for (size_t n = 0; n < 32; ++n) {
        for (size_t at = 0; at <= 32; ++at) {
          for (bool tail_is_c : {false, true}) {
            unsigned char b[32];
            for (size_t k = 0; k < 32; ++k) {
              bool is_c = k == at || (k >= n && tail_is_c);
              // The others run through every byte value but c.
              b[k] = static_cast<unsigned char>(is_c ? c : (c + 1 + k * 37 % 255) % 256);
            }
            uint64_t hits = t.hits_in(b, n, static_cast<unsigned char>(c));
            bool ok = at < n ? hits != 0 && t.hit_position(hits) == at : hits == 0;
            if (!ok && ++failures <= 5) {
              ADD_FAILURE() << twin->name << ": byte " << c << " at " << at << " in a list of " << n
                            << (tail_is_c ? ", and after it" : "");
            }
          }
        }
      }
    }
    EXPECT_EQ(failures, 0) << twin->name;
  }
}

}  // namespace
