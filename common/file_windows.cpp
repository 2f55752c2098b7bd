// The Windows side of the file layer (system_io.h): files opened with the
// wide API from names converted to UTF-16, read and written in binary
// through their handles (the C runtime's descriptors only carry them), and
// told apart by volume serial number and file index.  Each system call goes
// through win:: (windows_calls.h), where the tests can fake its answer.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "io.h"
#include "stop_windows.h"
#include "system_io.h"
#include "windows_calls.h"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// One call moves at most this much: ReadFile and WriteFile count in DWORDs.
constexpr size_t kMostAtOnce = size_t{1} << 30;

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return win::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void standard_streams_setup() {}

ptrdiff_t read_some(int fd, void* p, size_t n) {
  HANDLE h = handle_of(fd);
  for (;;) {
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL ok = win::ReadFile(h, p, static_cast<DWORD>(std::min(n, kMostAtOnce)), &got, nullptr);
    if (ok && got > 0) {
      return static_cast<ptrdiff_t>(got);
    }
    DWORD why = GetLastError();
    // A console read that Ctrl-C cut short: like EINTR, read again (the
    // stop handler, on its own thread, ends the program meanwhile, unless
    // Ctrl-C is being ignored).
    if (why == ERROR_OPERATION_ABORTED && is_console(h)) {
      continue;
    }
    if (ok || why == ERROR_BROKEN_PIPE || why == ERROR_HANDLE_EOF) {
      return 0;  // the end of the input, or a pipe whose writer has gone
    }
    return -1;
  }
}

ptrdiff_t write_some(int fd, const void* p, size_t n) {
  HANDLE h = handle_of(fd);
  DWORD put = 0;
  // No write to a file may follow the stop handler's cut, so a write to a
  // file holds the gate.  Only a file on a disk is ever cut, and a write
  // to a pipe or the console may wait for ever, so those hold nothing: a
  // stop must still end a program stuck in one.
  std::optional<stop_gate> held;
  if (win::GetFileType(h) == FILE_TYPE_DISK) {
    held.emplace();
  }
  if (!win::WriteFile(h, p, static_cast<DWORD>(std::min(n, kMostAtOnce)), &put, nullptr) ||
      (put == 0 && n > 0)) {
    return -1;
  }
  return static_cast<ptrdiff_t>(put);
}

namespace {

// The identity of an open file: its volume and its index on that volume.
struct file_id {
  uint64_t volume = 0;
  uint64_t index_low = 0;
  uint64_t index_high = 0;
};

bool same_file(const file_id& a, const file_id& b) {
  return a.volume == b.volume && a.index_low == b.index_low && a.index_high == b.index_high;
}

// The identity of the file open on h; false when it cannot be learnt.
// The 128-bit index first (ReFS needs it), then the classic 64-bit one.
bool identity(HANDLE h, file_id* id) {
  FILE_ID_INFO wide{};
  if (win::GetFileInformationByHandleEx(h, FileIdInfo, &wide, sizeof wide)) {
    uint64_t halves[2];
    static_assert(sizeof halves == sizeof wide.FileId.Identifier);
    memcpy(halves, wide.FileId.Identifier, sizeof halves);
    *id = {wide.VolumeSerialNumber, halves[0], halves[1]};
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!win::GetFileInformationByHandle(h, &info)) {
    return false;
  }
  *id = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
  return true;
}

// The name as UTF-16, converted from the code page it was typed in: the
// console's input code page when standard input is a console, else the
// ANSI code page (UTF-8 where the system is set to it).  A name whose
// full path (the current folder included) is MAX_PATH units or more gets
// the long-path form ("\\?\" before the full path).  Empty when the bytes are not
// text in that code page, or the name cannot be made whole: a name that
// opens nothing.
std::wstring wide_name(const char* name) {
  UINT cp = is_console(win::GetStdHandle(STD_INPUT_HANDLE)) ? win::GetConsoleCP() : win::GetACP();
  int len = static_cast<int>(strnlen(name, kNameMax));
  if (len == 0) {
    return {};
  }
  int units = win::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, name, len, nullptr, 0);
  if (units <= 0) {
    return {};
  }
  std::wstring w(static_cast<size_t>(units), L'\0');
  (void)win::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, name, len, w.data(), units);
  if (w.rfind(LR"(\\?\)", 0) == 0) {
    return w;  // already in the long-path form
  }
  // Whether the path is too long for the plain form depends on the whole
  // of it, the current folder included.
  DWORD full_units = win::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (full_units == 0) {
    return {};
  }
  std::wstring full(full_units, L'\0');
  full_units = win::GetFullPathNameW(w.c_str(), full_units, full.data(), nullptr);
  full.resize(full_units);
  if (full.size() < MAX_PATH) {
    return w;
  }
  if (full.rfind(LR"(\\.\)", 0) == 0) {
    return LR"(\\?\)" + full.substr(4);  // \\.\device or \\.\C:\...
  }
  if (full.rfind(LR"(\\)", 0) == 0) {
    return LR"(\\?\UNC\)" + full.substr(2);  // \\server\share\...
  }
  return LR"(\\?\)" + full;
}

// Every sharing mode: another program may read, write or rename either
// file meanwhile, as on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor for the handle h (closed with it), or -1, with h closed,
// when the C runtime has no room for one.
int descriptor_for(HANDLE h, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    win::CloseHandle(h);
  }
  return fd;
}

// The identity of the existing file named w, opened only to ask (which
// needs no right to read it); false when there is none to learn.
bool identity_of_name(const std::wstring& w, file_id* id) {
  HANDLE h = win::CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool known = identity(h, id);
  win::CloseHandle(h);
  return known;
}

// Opens out for writing and empties it, unless it turns out to be the file
// `in` names (when `in` is not null).
open_result open_output(const std::wstring& out, const file_id* in, int* fd) {
  file_id id;
  *fd = -1;
  if (out.empty()) {
    return open_failed;
  }
  if (in != nullptr && identity_of_name(out, &id) && same_file(*in, id)) {
    return open_same_file;
  }
  // Opened without emptying it, and emptied only once it is known to be
  // another file, in case the name changed since the check above.
  HANDLE h = win::CreateFileW(out.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return open_failed;
  }
  *fd = descriptor_for(h, _O_WRONLY);
  if (*fd < 0) {
    return open_failed;
  }
  bool disk = win::GetFileType(h) == FILE_TYPE_DISK;
  if (disk && !identity(h, &id)) {
    return open_failed;
  }
  if (disk && in != nullptr && same_file(*in, id)) {
    return open_same_file;
  }
  FILE_END_OF_FILE_INFO empty{};
  if (disk && !win::SetFileInformationByHandle(h, FileEndOfFileInfo, &empty, sizeof empty)) {
    return open_failed;
  }
  return open_ok;
}

}  // namespace

// Opens the input, then the output unless the input turns out to be a
// file whose identity cannot be learnt; what the output's open gave.
open_result open_both(file_names names, fd_pair* fds) {
  std::wstring in = wide_name(names.in);
  std::wstring out = wide_name(names.out);
  file_id ist;
  bool known = false;
  if (!in.empty()) {
    // A folder opens too (and fails when read), as it does on Linux.
    HANDLE h = win::CreateFileW(in.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      bool disk = win::GetFileType(h) == FILE_TYPE_DISK;
      known = disk && identity(h, &ist);
      fds->in = descriptor_for(h, _O_RDONLY);
      if (disk && !known) {
        return open_failed;  // an input of unknown identity might be the output: touch nothing
      }
    } else {
      // The input's identity, also when it exists but cannot be read:
      // writing over it would still destroy it.
      known = identity_of_name(in, &ist);
    }
  }
  return open_output(out, known ? &ist : nullptr, &fds->out);
}

bool close_descriptor(int fd) { return _close(fd) == 0; }

int spare_descriptor(int fd) {
  HANDLE spare = nullptr;
  if (!win::DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &spare, 0,
                            FALSE, DUPLICATE_SAME_ACCESS)) {
    return -1;
  }
  return descriptor_for(spare, _O_WRONLY);
}
