// What only Windows has: names that lead to one file in ways Linux has no
// counterpart for, names in the code page they are typed in, paths past
// MAX_PATH, writes that Windows refuses, and the console's Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io.h"
#include "stop_windows.h"
#include "testutil.h"

namespace {

struct program {
  const char* name;
  const char* path;
  std::string prompts;
  std::string open_message;
  std::string write_message;
  std::string in;  // an input, and the output it gives
  std::string want;
};

const program kPrograms[] = {
    {"numsort", NUMSORT_PATH, "", "ERROR!\n", "ERROR!\n", "3\r\n2 -1\r\n1\r\n", "-1 1 2 "},
    {"defscan", DEFSCAN_PATH, "Please, enter your filein:  Please, enter your fileout:  ",
     "ERR_FOPEN", "ERR_WRITE", "#define AB 1\r\nA B\r\nx\r\n", "AB A B "},
};

// name as bytes of the code page a program reads names from when its
// standard input is a pipe, or "" when that code page cannot spell it.
std::string in_ansi_code_page(const std::wstring& name) {
  BOOL lossy = FALSE;
  UINT cp = GetACP();
  BOOL* lossy_arg = cp == CP_UTF8 ? nullptr : &lossy;
  int n = WideCharToMultiByte(cp, 0, name.c_str(), static_cast<int>(name.size()), nullptr, 0,
                              nullptr, lossy_arg);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, name.c_str(), static_cast<int>(name.size()), bytes.data(), n, nullptr,
                      lossy_arg);
  return lossy ? "" : bytes;
}

TEST(WindowsNames, EveryNameOfTheInputIsRefusedAsTheOutput) {
  // The same file by letter case, by \ and /, through .\, by its short
  // 8.3 name and by a hard link (names_for_one_file): the input is left
  // as it was, and the program says it cannot open the pair.
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", p.in);
    for (const std::string& out : names_for_one_file(dir, "in")) {
      run_result r = run_program(p.path, "in " + out + "\n", dir.path);
      EXPECT_EQ(r.out, p.prompts + p.open_message) << p.name << ": " << out;
      EXPECT_EQ(r.status, 0) << p.name << ": " << out;
      EXPECT_EQ(read_file(dir / "in"), p.in) << p.name << ": " << out;
    }
    // The short name of a long one, as typed.
    write_file(dir / "longer-input.text", p.in);
    char short_name[MAX_PATH + 1];
    DWORD n = GetShortPathNameA((dir / "longer-input.text").c_str(), short_name, sizeof short_name);
    ASSERT_TRUE(n > 0 && n <= MAX_PATH);
    std::string typed = std::filesystem::path(std::string(short_name, n)).filename().string();
    ASSERT_NE(typed, "longer-input.text");
    run_result r = run_program(p.path, "longer-input.text " + typed + "\n", dir.path);
    EXPECT_EQ(r.out, p.prompts + p.open_message) << p.name << ": " << typed;
    EXPECT_EQ(read_file(dir / "longer-input.text"), p.in) << p.name;
  }
}

TEST(WindowsNames, NamesWithLettersOutsideAscii) {
  const std::wstring in = L"caf\u00e9-\u00e0-lire";
  const std::wstring out = L"r\u00e9sultat-na\u00efve";
  std::string typed_in = in_ansi_code_page(in);
  std::string typed_out = in_ansi_code_page(out);
  if (typed_in.empty() || typed_out.empty()) {
    GTEST_SKIP() << "the ANSI code page here (" << GetACP() << ") cannot spell the names";
  }
  for (const program& p : kPrograms) {
    scratch_dir dir;
    std::filesystem::path folder(dir.path);
    {
      FILE* f = _wfopen((folder / in).c_str(), L"wb");
      ASSERT_NE(f, nullptr);
      fwrite(p.in.data(), 1, p.in.size(), f);
      fclose(f);
    }
    run_result r = run_program(p.path, typed_in + " " + typed_out + "\n", dir.path);
    EXPECT_EQ(r.out, p.prompts) << p.name;
    EXPECT_EQ(r.status, 0) << p.name;
    std::string got;
    if (FILE* f = _wfopen((folder / out).c_str(), L"rb")) {
      char buf[256];
      got.resize(fread(buf, 1, sizeof buf, f));
      got.assign(buf, got.size());
      fclose(f);
    }
    EXPECT_EQ(got, p.want) << p.name;
  }
}

TEST(WindowsNames, LongPathsOpenAndOnesPastTheLimitDoNot) {
  // A path of some 600 characters, in folders of 200: past MAX_PATH, so
  // only the long-path form opens it.  Then a name of 40,000 characters,
  // longer than any path Windows opens.
  for (const program& p : kPrograms) {
    scratch_dir dir;
    std::string sub = std::string(200, 'a') + "\\" + std::string(200, 'b');
    std::filesystem::create_directories(std::filesystem::path(dir.path) / sub);
    std::string in = sub + "\\" + std::string(150, 'i');
    std::string out = sub + "/" + std::string(150, 'o');
    ASSERT_GT((dir / in).size(), size_t{MAX_PATH});
    write_file(R"(\\?\)" + (dir / in), p.in);
    run_result r = run_program(p.path, in + " " + out + "\n", dir.path);
    EXPECT_EQ(r.out, p.prompts) << p.name;
    EXPECT_EQ(read_file(R"(\\?\)" + (dir / sub) + "\\" + std::string(150, 'o')), p.want) << p.name;
    run_result past = run_program(p.path, in + " " + std::string(40000, 'x') + "\n", dir.path);
    EXPECT_EQ(past.out, p.prompts + p.open_message) << p.name;
    EXPECT_EQ(past.status, 0) << p.name;
  }
}

TEST(WindowsFiles, AWriteThatWindowsRefusesIsAFailure) {
  // Another handle holds a lock on the output's first megabyte, so every
  // write the program makes there is refused (ERROR_LOCK_VIOLATION).
  for (const program& p : kPrograms) {
    scratch_dir dir;
    write_file(dir / "in", p.in);
    HANDLE h = CreateFileA((dir / "out").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(
        LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1 << 20, 0, &at));
    run_result r = run_program(p.path, "in out\n", dir.path);
    UnlockFileEx(h, 0, 1 << 20, 0, &at);
    CloseHandle(h);
    if (r.out == p.prompts && read_file(dir / "out") == p.want) {
      GTEST_SKIP() << "this Windows lets another handle write over a locked range";
    }
    EXPECT_EQ(r.out, p.prompts + p.write_message) << p.name;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(r.status, 0) << p.name;
    EXPECT_EQ(read_file(dir / "out"), "") << p.name;
  }
}

TEST(WindowsFiles, AFullVolumeIsAFailedWrite) {
  // make cross-test ARCH=win64 maps a 1 MiB tmpfs to a drive where it may
  // mount one (as root), and names the drive in NSTEST_SMALL_VOLUME.
  const char* volume = getenv("NSTEST_SMALL_VOLUME");
  if (volume == nullptr) {
    GTEST_SKIP() << "no small volume here (make cross-test ARCH=win64 maps one, run as root)";
  }
  // Over 1 MiB of output from each: numsort leaves nothing after a
  // failure, defscan whole listed words.
  std::string numbers = "200000";
  for (int k = 0; k < 200000; ++k) {
    numbers.append(" ").append(std::to_string(1000000 + k));
  }
  std::string names = "#define A";
  for (int k = 0; k < 600000; ++k) {
    names += " A";
  }
  for (const program& p : kPrograms) {
    scratch_dir dir;
    bool lists = std::string(p.name) == "defscan";
    write_file(dir / "in", lists ? names : numbers);
    std::string out = std::string(volume) + p.name + ".out";
    run_result r = run_program(p.path, "in " + out + "\n", dir.path);
    EXPECT_EQ(r.out, p.prompts + p.write_message) << p.name;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(r.status, 0) << p.name;
    std::string got = read_file(out);
    if (lists) {
      EXPECT_TRUE(got.size() % 2 == 0 && got.find_first_not_of("A ") == std::string::npos &&
                  got.find("AA") == std::string::npos && got.find("  ") == std::string::npos)
          << p.name << ": not whole listed words";
    } else {
      EXPECT_EQ(got, "") << p.name;
    }
    DeleteFileA(out.c_str());
  }
}

// The exit code of a console program that Ctrl-C ended, as Windows
// documents it (STATUS_CONTROL_C_EXIT).
constexpr int kCtrlCExitCode = static_cast<int>(0xC000013AUL);

// A folder that a death test's child shares with the test: on Windows the
// child runs the test again from its start, so the folder is named to it
// in the environment (the child makes none of its own).
std::string shared_folder(const char* test, std::optional<scratch_dir>* mine) {
  std::string var = std::string("NSTEST_FOLDER_") + test;
  if (const char* p = getenv(var.c_str())) {
    return p;
  }
  mine->emplace();
  _putenv_s(var.c_str(), (*mine)->path.c_str());
  return (*mine)->path;
}

// The console's handler called as Windows calls it, on a thread of its
// own.  (A real Ctrl-C would reach every process on the console, the test
// runner's too, and Wine gives a program without a console none.)
void ctrl_c_from_another_thread(DWORD event = CTRL_C_EVENT) {
  static DWORD sent;
  sent = event;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        stop_on_console_event(sent);
        return 0;
      },
      nullptr, 0, nullptr);
  if (t != nullptr) {
    WaitForSingleObject(t, 5000);  // the handler ends the process meanwhile
  }
}

// In a death test's child: a job's output with "ab cd " written as whole
// items and "ef" after them, then a stopping event.
[[noreturn]] void write_then_stop(const std::string& dir, DWORD event) {
  stop_signals_catch();
  fd_pair fds;
  if (open_pair({.in = (dir + "\\in").c_str(), .out = (dir + "\\out").c_str()}, &fds) != open_ok) {
    _exit(2);
  }
  writer w;
  writer_init(&w, fds.out, 64);
  w.item_end = ' ';
  writer_put(&w, "ab cd ef", 8);
  writer_flush(&w);
  ctrl_c_from_another_thread(event);
  _exit(3);
}

// In a death test's child: one thread stuck writing to a pipe that nobody
// reads, as a program whose standard output is not being read is, while
// Ctrl-C comes; a watchdog ends the child with 99 should the stop wait for
// the stuck write.
[[noreturn]] void ctrl_c_while_a_write_is_stuck() {
  stop_signals_catch();
  HANDLE ends[2];
  if (!CreatePipe(&ends[0], &ends[1], nullptr, 4096)) {
    _exit(2);
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(ends[1]), _O_WRONLY);
  std::thread stuck([fd] {
    std::string big(1 << 20, 'x');
    (void)write_all(fd, big.data(), big.size());
  });
  std::thread watchdog([] {
    Sleep(5000);
    _exit(99);
  });
  Sleep(200);  // the write is under way
  ctrl_c_from_another_thread();
  _exit(3);
}

TEST(WindowsStop, EachStoppingEventCutsTheOutputBackAndEndsAsCtrlCEnds) {
  std::optional<scratch_dir> mine;
  std::string dir = shared_folder("STOP", &mine);
  for (int event :
       {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    write_file(dir + "\\in", "data");
    EXPECT_EXIT(write_then_stop(dir, static_cast<DWORD>(event)),
                ::testing::ExitedWithCode(kCtrlCExitCode), "")
        << "event " << event;
    EXPECT_EQ(read_file(dir + "\\out"), "ab cd ") << "event " << event;
  }
}

TEST(WindowsStop, CtrlCEndsAProgramStuckWritingToAPipe) {
  EXPECT_EXIT(ctrl_c_while_a_write_is_stuck(), ::testing::ExitedWithCode(kCtrlCExitCode), "");
}

TEST(WindowsStop, CtrlCAfterTheOutputIsCompleteIsTooLate) {
  std::optional<scratch_dir> mine;
  std::string dir = shared_folder("TOO_LATE", &mine);
  std::string in = dir + "\\in";
  std::string out = dir + "\\out";
  write_file(in, "data");
  EXPECT_EXIT(
      {
        stop_signals_catch();
        fd_pair fds;
        if (open_pair({.in = in.c_str(), .out = out.c_str()}, &fds) != open_ok ||
            !write_all(fds.out, "ab cd ef", 8) || !close_pair(fds, false, 6)) {
          _exit(2);
        }
        // A second Ctrl-C, on a thread of its own as Windows sends it, is as
        // late; a watchdog ends the child with 99 should it wait for ever.
        std::thread watchdog([] {
          Sleep(5000);
          _exit(99);
        });
        bool late = stop_on_console_event(CTRL_C_EVENT);
        std::thread second([&late] { late = stop_on_console_event(CTRL_C_EVENT) && late; });
        second.join();
        _exit(late ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(out), "ab cd ef");
}

TEST(WindowsStop, EventsThatStopNothingAreLeftToTheNextHandler) {
  EXPECT_FALSE(stop_on_console_event(0xFFFF));
}

}  // namespace
