// The Windows layer given the answers that Windows may give and Wine never
// does: a console whose code page is not the ANSI one, a console read that
// Ctrl-C cut short, file IDs of 128 bits, a volume that gives no file ID,
// a path that only the long form opens, a refused commit, a pipe with a
// size.  This program holds the layer's test-only twin
// (common/windows_calls.h), whose calls a test points at fakes for a
// while; each fake asks the system itself and changes only the answer its
// case is about.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "io.h"
#include "list_defines.h"
#include "mem.h"
#include "sort_file.h"
#include "stop.h"
#include "system_io.h"
#include "testutil.h"
#include "windows_calls.h"

namespace {

namespace fs = std::filesystem;

// The layer's calls pointed at fakes, each put back as it was when this ends.
class fakes {
 public:
  fakes() = default;
  fakes(const fakes&) = delete;
  fakes& operator=(const fakes&) = delete;
  ~fakes() {
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
      (*undo)();
    }
  }
  template <typename F>
  void set(F& call, std::type_identity_t<F> fake) {
    undo_.emplace_back([&call, real = call] { call = real; });
    call = fake;
  }

 private:
  std::vector<std::function<void()>> undo_;
};

void put(const fs::path& path, const std::string& data) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(f, nullptr) << path;
  EXPECT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
  EXPECT_EQ(fclose(f), 0);
}

// The file's bytes, or "<missing>".
std::string content(const fs::path& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) {
    return "<missing>";
  }
  std::string got;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) {
    got.append(buf, n);
  }
  fclose(f);
  return got;
}

// The name that each handle the layer opened was opened by.
std::map<HANDLE, std::wstring> opened_by;

HANDLE WINAPI create_noting_the_name(LPCWSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD how, DWORD flags,
                                     HANDLE model) {
  HANDLE h = CreateFileW(name, access, share, security, how, flags, model);
  if (h != INVALID_HANDLE_VALUE) {
    opened_by[h] = name;
  }
  return h;
}

// Whether h was opened by a name whose last part is `last`.
bool opened_as(HANDLE h, const std::wstring& last) {
  auto it = opened_by.find(h);
  return it != opened_by.end() && fs::path(it->second).filename() == last;
}

// The classic ID query as NTFS answers it: the file index's high word
// holds a sequence number (the top 16 bits of the file reference).
BOOL WINAPI classic_id_with_sequence(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  if (!GetFileInformationByHandle(h, info)) {
    return FALSE;
  }
  info->nFileIndexHigh |= 0x00050000;
  return TRUE;
}

// The newer query as NTFS answers it: the classic index, widened.
BOOL WINAPI wide_id_from_classic(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info,
                                 DWORD size) {
  if (what != FileIdInfo) {
    return GetFileInformationByHandleEx(h, what, info, size);
  }
  BY_HANDLE_FILE_INFORMATION classic{};
  if (!classic_id_with_sequence(h, &classic)) {
    return FALSE;
  }
  auto* id = static_cast<FILE_ID_INFO*>(info);
  *id = FILE_ID_INFO{};
  id->VolumeSerialNumber = classic.dwVolumeSerialNumber;
  uint64_t index = uint64_t{classic.nFileIndexHigh} << 32 | classic.nFileIndexLow;
  memcpy(id->FileId.Identifier, &index, sizeof index);
  return TRUE;
}

BOOL WINAPI no_such_query(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

BOOL WINAPI no_such_query_ex(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// How the system answers in each case of the pair's table.
void console_850(fakes* f) {
  f->set(win::GetConsoleMode, [](HANDLE, LPDWORD mode) -> BOOL {
    *mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    return TRUE;
  });
  f->set(win::GetConsoleCP, []() -> UINT { return 850; });
  f->set(win::GetACP, []() -> UINT { return 1252; });
}

void ids_apart_only_in_their_high_half(fakes* f) {
  f->set(win::GetFileInformationByHandleEx,
         [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) -> BOOL {
           if (!GetFileInformationByHandleEx(h, what, info, size)) {
             return FALSE;
           }
           if (what == FileIdInfo) {
             // Wine's high half is 0: the real index moves there.
             auto* id = static_cast<FILE_ID_INFO*>(info);
             uint64_t halves[2];
             memcpy(halves, id->FileId.Identifier, sizeof halves);
             halves[1] = halves[0];
             halves[0] = 0x1d;
             memcpy(id->FileId.Identifier, halves, sizeof halves);
           }
           return TRUE;
         });
}

void link_answers_only_the_classic_query(fakes* f) {
  f->set(win::CreateFileW, create_noting_the_name);
  f->set(win::GetFileInformationByHandle, classic_id_with_sequence);
  f->set(win::GetFileInformationByHandleEx,
         [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) -> BOOL {
           if (what == FileIdInfo && opened_as(h, L"link")) {
             return no_such_query_ex(h, what, info, size);
           }
           return wide_id_from_classic(h, what, info, size);
         });
}

void no_file_ids(fakes* f) {
  f->set(win::GetFileInformationByHandle, no_such_query);
  f->set(win::GetFileInformationByHandleEx, no_such_query_ex);
}

void no_file_ids_for_out(fakes* f) {
  f->set(win::CreateFileW, create_noting_the_name);
  f->set(win::GetFileInformationByHandle, [](HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) -> BOOL {
    return opened_as(h, L"out") ? no_such_query(h, info) : GetFileInformationByHandle(h, info);
  });
  f->set(win::GetFileInformationByHandleEx,
         [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) -> BOOL {
           return opened_as(h, L"out") ? no_such_query_ex(h, what, info, size)
                                       : GetFileInformationByHandleEx(h, what, info, size);
         });
}

struct pair_case {
  const char* answer;  // what the system answers here that Wine does not
  void (*pretend)(fakes*);
  const char* in;  // the names as typed, in the scratch folder
  const char* out;
  open_result want;
  const wchar_t* look_at;  // a file to look at after the pair is closed
  const char* after;       // its bytes, or "<missing>"
};

// The scratch folder holds "in" (and "link", a hard link to it) with
// "data", "out" with "old", and "café" with "data".  An input whose
// identity cannot be learnt might be the output: nothing is opened for
// writing, nor created.
const pair_case kPairCases[] = {
    {"a console whose code page (850) is not the ANSI one (1252)", console_850, "caf\x82",
     "r\x82sultat", open_ok, L"r\u00e9sultat", ""},
    {"128-bit file IDs that differ only in their high half", ids_apart_only_in_their_high_half,
     "in", "out", open_ok, L"out", ""},
    {"one file, by a name that answers the new ID query and by one that answers only the old",
     link_answers_only_the_classic_query, "in", "link", open_same_file, L"in", "data"},
    {"a volume that gives no file ID", no_file_ids, "in", "new", open_failed, L"new", "<missing>"},
    {"an output that gives no file ID", no_file_ids_for_out, "in", "out", open_failed, L"out",
     "old"},
};

TEST(WindowsAnswers, OpeningThePair) {
  for (const pair_case& c : kPairCases) {
    scratch_dir dir;
    fs::path folder(dir.path);
    put(folder / "in", "data");
    put(folder / "out", "old");
    put(folder / L"caf\u00e9", "data");
    ASSERT_TRUE(CreateHardLinkA((dir / "link").c_str(), (dir / "in").c_str(), nullptr));
    std::string in = dir / c.in;
    std::string out = dir / c.out;
    fd_pair fds;
    {
      fakes f;
      c.pretend(&f);
      EXPECT_EQ(open_pair({.in = in.c_str(), .out = out.c_str()}, &fds), c.want) << c.answer;
      opened_by.clear();
    }
    if (fds.out >= 0) {
      EXPECT_TRUE(close_pair(fds, false, 0)) << c.answer;
    }
    EXPECT_EQ(content(folder / c.look_at), c.after) << c.answer;
    EXPECT_EQ(content(folder / "in"), "data") << c.answer;
  }
}

TEST(WindowsAnswers, AFullPathOf260UnitsOpensOnlyInTheLongForm) {
  // Windows opens a path in the plain form only when it is shorter than
  // MAX_PATH (260) with its terminating null; Wine opens any.
  fakes f;
  f.set(win::CreateFileW,
        [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
           DWORD flags, HANDLE model) -> HANDLE {
          if (wcsncmp(name, LR"(\\?\)", 4) != 0 &&
              GetFullPathNameW(name, 0, nullptr, nullptr) > MAX_PATH) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
          }
          return CreateFileW(name, access, share, sa, how, flags, model);
        });
  scratch_dir dir;
  std::string in = dir / "";
  ASSERT_LT(in.size(), size_t{MAX_PATH});
  in.append(size_t{MAX_PATH} - in.size(), 'i');
  const std::wstring long_in = LR"(\\?\)" + fs::path(in).wstring();
  put(long_in, "data");
  std::string out = dir / "out";
  fd_pair fds;
  ASSERT_EQ(open_pair({.in = in.c_str(), .out = out.c_str()}, &fds), open_ok);
  EXPECT_TRUE(close_pair(fds, false, 0));
  EXPECT_TRUE(DeleteFileW(long_in.c_str()));
}

// A console read as a test plays it: whether the call succeeds, the bytes
// it gives, and, for a failure, the last error.  A console's ReadFile that
// succeeds leaves the last error as it was.
struct scripted_read {
  bool ok;
  const char* bytes;
  DWORD error;
};

std::vector<scripted_read> script;

BOOL WINAPI read_as_scripted(HANDLE, LPVOID p, DWORD n, LPDWORD got, LPOVERLAPPED) {
  if (script.empty()) {
    ADD_FAILURE() << "a read past the script";
    *got = 0;
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  scripted_read next = script.front();
  script.erase(script.begin());
  *got = static_cast<DWORD>(std::min<size_t>(n, strlen(next.bytes)));
  memcpy(p, next.bytes, *got);
  // A read that succeeds leaves the last error as it was, unless the
  // script gives one (a console read Ctrl-C cut short may succeed with
  // nothing, ERROR_OPERATION_ABORTED its only sign).
  if (next.error != 0) {
    SetLastError(next.error);
  }
  return next.ok ? TRUE : FALSE;
}

struct read_case {
  const char* situation;
  bool console;
  std::vector<scripted_read> reads;
  ptrdiff_t want;  // what read_some gives
};

TEST(WindowsAnswers, ReadsThatCtrlCCutShort) {
  const scripted_read cut = {false, "", ERROR_OPERATION_ABORTED};
  const read_case cases[] = {
      {"Ctrl-C (being ignored), then Ctrl-Z at a console: the end",
       true,
       {cut, {true, "", 0}, {true, "x", 0}},
       0},
      {"Ctrl-C (being ignored), then a name at a console", true, {cut, {true, "ab", 0}}, 2},
      // The other shape Windows gives it: a read that succeeds with nothing.
      {"Ctrl-C as a read of nothing that succeeds, then a name, at a console",
       true,
       {{true, "", ERROR_OPERATION_ABORTED}, {true, "ab", 0}},
       2},
      {"a read cut short that is not the console's: a failure", false, {cut, {true, "x", 0}}, -1},
  };
  int fd = _open("NUL", _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  for (const read_case& c : cases) {
    fakes f;
    f.set(win::ReadFile, read_as_scripted);
    if (c.console) {
      f.set(win::GetConsoleMode, [](HANDLE, LPDWORD mode) -> BOOL {
        *mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
        return TRUE;
      });
    } else {
      f.set(win::GetConsoleMode, [](HANDLE, LPDWORD) -> BOOL {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      });
    }
    script = c.reads;
    char buf[16];
    EXPECT_EQ(read_some(fd, buf, sizeof buf), c.want) << c.situation;
  }
  _close(fd);
}

// A commit refused when it is not the first of its reservation: the
// system's commit limit reached while a region grows in place.
LPVOID WINAPI refuse_commits_past_the_first(LPVOID p, SIZE_T n, DWORD type, DWORD protect) {
  MEMORY_BASIC_INFORMATION m{};
  if ((type & MEM_COMMIT) != 0 && p != nullptr && VirtualQuery(p, &m, sizeof m) != 0 &&
      m.AllocationBase != p) {
    SetLastError(ERROR_COMMITMENT_LIMIT);
    return nullptr;
  }
  return VirtualAlloc(p, n, type, protect);
}

TEST(WindowsAnswers, ARefusedCommitIsMemoryRunningOut) {
  fakes f;
  f.set(win::VirtualAlloc, refuse_commits_past_the_first);
  region r;
  ASSERT_TRUE(region_grow(&r, 4096));
  static_cast<char*>(r.p)[4095] = 'z';
  void* was = r.p;
  ASSERT_FALSE(region_grow(&r, 8192));
  EXPECT_EQ(r.p, was);
  EXPECT_EQ(r.bytes, 4096U);
  EXPECT_EQ(static_cast<char*>(r.p)[4095], 'z');
  region_free(&r);

  // Each job then says that memory ran out: it grows its arrays past
  // their first commit.
  scratch_dir dir;
  std::string numbers = "100000";
  std::string names;
  for (int k = 0; k < 100000; ++k) {
    numbers.append(" ").append(std::to_string(k));
    names.append("#define N").append(std::to_string(k)).append("\n");
  }
  write_file(dir / "numbers", numbers);
  write_file(dir / "names", names);
  std::string out = dir / "out";
  std::string in = dir / "numbers";
  EXPECT_EQ(sort_file({.in = in.c_str(), .out = out.c_str()}), sort_no_memory);
  EXPECT_EQ(read_file(out), "");
  in = dir / "names";
  EXPECT_EQ(list_defines({.in = in.c_str(), .out = out.c_str()}), list_no_memory);
}

// A commit counts against the commit limit whether its pages are touched
// or not, so the room a growing array keeps ahead is reserved, and only
// what it needs is committed: a limit of 1 MiB still grows an array that
// asks for 8 MiB of room while it needs 64 KiB.
LPVOID WINAPI refuse_commits_past_a_mib(LPVOID p, SIZE_T n, DWORD type, DWORD protect) {
  if ((type & MEM_COMMIT) != 0 && n > (size_t{1} << 20)) {
    SetLastError(ERROR_COMMITMENT_LIMIT);
    return nullptr;
  }
  return VirtualAlloc(p, n, type, protect);
}

TEST(WindowsAnswers, RoomAheadIsReservedNotCommitted) {
  fakes f;
  f.set(win::VirtualAlloc, refuse_commits_past_a_mib);
  region r;
  ASSERT_TRUE(region_grow(&r, 64 << 10, 8 << 20));
  static_cast<char*>(r.p)[(64 << 10) - 1] = 'z';
  ASSERT_TRUE(region_grow(&r, 512 << 10, 8 << 20));
  EXPECT_EQ(static_cast<char*>(r.p)[(64 << 10) - 1], 'z');
  region_free(&r);
}

TEST(WindowsAnswers, ARegionGrowsInPlaceToTensOfGibibytes) {
  // Commits are granted without memory behind them (nothing here touches
  // the pages), and one reservation only: a region that moved would fail
  // to grow rather than copy pages that hold nothing.
  static int reservations;
  reservations = 0;
  fakes f;
  f.set(win::VirtualAlloc, [](LPVOID p, SIZE_T n, DWORD type, DWORD protect) -> LPVOID {
    if (type == MEM_COMMIT) {
      return p;
    }
    return ++reservations > 1 ? nullptr : VirtualAlloc(p, n, type, protect);
  });
  region r;
  ASSERT_TRUE(region_grow(&r, size_t{1} << 20));
  void* at = r.p;
  for (size_t need = size_t{2} << 20; need <= size_t{48} << 30; need += need / 2) {
    ASSERT_TRUE(region_grow(&r, need)) << need;
    EXPECT_EQ(r.p, at) << need;
  }
  region_free(&r);
}

TEST(WindowsAnswers, ACutLeavesAPipeAsItIs) {
  // Windows may give a pipe a size (what waits in it); Wine refuses.
  HANDLE ends[2];
  ASSERT_TRUE(CreatePipe(&ends[0], &ends[1], nullptr, 1 << 16));
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(ends[1]), _O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, "ab cd ", 6));
  {
    fakes f;
    f.set(win::GetFileSizeEx, [](HANDLE, PLARGE_INTEGER size) -> BOOL {
      size->QuadPart = 6;
      return TRUE;
    });
    cut_output(fd, 3);
  }
  DWORD waiting = 0;
  ASSERT_TRUE(PeekNamedPipe(ends[0], nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 6U);
  _close(fd);
  CloseHandle(ends[0]);
}

}  // namespace
