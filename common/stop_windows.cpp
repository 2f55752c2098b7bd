// The Windows side of stop.h: the console's stopping events.
//
// Windows runs a console control handler on a new thread, while the
// program's own thread goes on, so "the handler interrupts the writer"
// does not hold as it does for a POSIX signal.  Instead each write to a
// file, and every change to the watched output and its length, happens
// while holding `gate`; the handler takes the gate, which waits out a
// write in progress, cuts the output, and ends the process without ever
// letting go, so that nothing is written after the cut.  The system's
// calls go through win:: (windows_calls.h), as in file_windows.cpp.
#include "stop_windows.h"

#include <io.h>
#include <windows.h>

#include "blank_tail.h"
#include "windows_calls.h"

namespace {

SRWLOCK gate = SRWLOCK_INIT;
// What the handler reads, only ever touched while holding the gate.
int watched_fd = -1;
uint64_t watched_keep = 0;
bool done = false;  // stop_hold was called: the output is complete
bool catching = false;

BOOL WINAPI on_console_event(DWORD event) { return stop_on_console_event(event) ? TRUE : FALSE; }

}  // namespace

stop_gate::stop_gate() { AcquireSRWLockExclusive(&gate); }
stop_gate::~stop_gate() { ReleaseSRWLockExclusive(&gate); }

bool stop_on_console_event(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return false;
  }
  AcquireSRWLockExclusive(&gate);
  if (done) {
    // Too late to undo the output: the run goes on and ends as it would
    // have.  (After closing the console or logging off, Windows ends the
    // process once this returns; the output is complete either way.)
    ReleaseSRWLockExclusive(&gate);
    return true;
  }
  if (watched_fd >= 0) {
    cut_output(watched_fd, watched_keep);
  }
  // Ended at once, as the default handler ends a console program, but
  // without the exit routines: the program's own thread may be stopped
  // anywhere, holding anything.
  (void)win::TerminateProcess(GetCurrentProcess(), kStoppedExitCode);
  for (;;) {
    Sleep(INFINITE);  // not reached: the process is gone
  }
}

void cut_output(int fd, uint64_t keep) {
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || win::GetFileType(h) != FILE_TYPE_DISK) {
    return;  // only a file on a disk can be cut
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(keep);
  if (win::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
    return;
  }
  // A file that refuses to shrink has its tail blanked instead, as far as
  // it lets it be written.
  LARGE_INTEGER size{};
  if (!win::GetFileSizeEx(h, &size)) {
    return;
  }
  blank_tail({keep, static_cast<uint64_t>(size.QuadPart)},
             [h](const char* blanks, size_t n, uint64_t at) {
               OVERLAPPED where{};
               where.Offset = static_cast<DWORD>(at);
               where.OffsetHigh = static_cast<DWORD>(at >> 32);
               DWORD put = 0;
               bool ok = win::WriteFile(h, blanks, static_cast<DWORD>(n), &put, &where) != 0;
               return ok ? static_cast<int64_t>(put) : int64_t{-1};
             });
}

void stop_signals_catch() {
  // A console program started with Ctrl-C ignored (by its parent, or with
  // CREATE_NEW_PROCESS_GROUP) gets no Ctrl-C event, so it stays ignored.
  catching = win::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void stop_watch(int fd, uint64_t keep) {
  stop_gate held;
  watched_fd = fd;
  watched_keep = keep;
}

void stop_keep(int fd, uint64_t keep) {
  stop_gate held;
  if (watched_fd == fd) {
    watched_keep = keep;
  }
}

void stop_hold() {
  if (!catching) {
    return;
  }
  stop_gate held;
  done = true;
}
