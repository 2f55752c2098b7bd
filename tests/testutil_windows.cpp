// The Windows side of the test helpers: programs started with
// CreateProcess and fed through pipes, scratch folders under the user's
// temporary folder.  What Windows has no counterpart for (resource
// limits, non-blocking pipes, ignored signals, pseudo-terminals, tmpfs)
// says so, and the tests that need it skip.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "io.h"
#include "testutil.h"

scratch_dir::scratch_dir() {
  char tmp[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof tmp, tmp);
  if (n == 0 || n > MAX_PATH) {
    throw std::runtime_error("no temporary folder");
  }
  static unsigned serial = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    std::string p = std::string(tmp) + "nstest." + std::to_string(GetCurrentProcessId()) + "." +
                    std::to_string(++serial);
    if (CreateDirectoryA(p.c_str(), nullptr)) {
      path = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string scratch_dir::operator/(const std::string& name) const { return path + "\\" + name; }

small_disk::small_disk(std::string at, size_t /*bytes*/) : path(std::move(at)) {
  why_not = "Windows has no tmpfs to mount a small volume with";
}

small_disk::~small_disk() = default;

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void drain_file(std::string_view text, size_t bufsize, const std::function<void(reader*)>& drain) {
  scratch_dir dir;
  write_file(dir / "text", text);
  int fd = _open((dir / "text").c_str(), _O_RDONLY | _O_BINARY);
  reader r;
  if (fd < 0 || !reader_init(&r, fd, bufsize)) {
    throw std::runtime_error("cannot set up a reader over a file");
  }
  drain(&r);
  reader_free(&r);
  _close(fd);
}

const char* why_no_address_limit() {
  return "Windows has no address-space limit to start a program with";
}

const char* why_not_runnable(const run_options& opt) {
  if (opt.as_limit != 0) {
    return "Windows has no address-space limit to start a program with";
  }
  if (opt.fsize_limit != 0) {
    return "Windows has no file-size limit (RLIMIT_FSIZE)";
  }
  if (opt.nonblocking) {
    return "Windows has no non-blocking descriptors to leave standard input and output in";
  }
  if (!opt.ignored.empty()) {
    return "Windows has no signals to start a program with ignored";
  }
  if (!opt.bind_over.empty()) {
    return "Windows has no mount namespaces to show a program other files in";
  }
  return nullptr;
}

namespace {

// A pipe whose one end the child inherits.
struct pipe_ends {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

pipe_ends make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe_ends p;
  if (!CreatePipe(&p.read, &p.write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // Only the child's end is inherited.
  (void)SetHandleInformation(child_reads ? p.write : p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

void read_all(HANDLE h, std::string* sink) {
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) {
    sink->append(buf, got);
  }
}

std::string full_path(const std::string& p) {
  char buf[MAX_PATH + 1];
  DWORD n = GetFullPathNameA(p.c_str(), sizeof buf, buf, nullptr);
  return n == 0 || n > MAX_PATH ? p : std::string(buf, n);
}

}  // namespace

run_result run_program(const std::string& program, std::string_view input, const std::string& cwd,
                       const run_options& opt) {
  if (const char* why = why_not_runnable(opt)) {
    throw std::runtime_error(why);
  }
  pipe_ends in = make_pipe(true);
  pipe_ends out = make_pipe(false);
  pipe_ends err = make_pipe(false);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.read;
  si.hStdOutput = out.write;
  si.hStdError = err.write;
  // The program's name as the first word of its command line, and a
  // whole path: the child starts in cwd.
  std::string exe = full_path(program);
  std::string cmdline = "\"" + exe + "\"";
  // The environment, with opt.env's entries added.
  std::string env;
  if (!opt.env.empty()) {
    char* block = GetEnvironmentStringsA();
    for (const char* e = block; *e != '\0'; e += strlen(e) + 1) {
      env.append(e).push_back('\0');
    }
    FreeEnvironmentStringsA(block);
    for (const std::string& e : opt.env) {
      env.append(e).push_back('\0');
    }
    env.push_back('\0');
  }
  PROCESS_INFORMATION pi{};
  // Wine now and then fails to start a process while the tests run side
  // by side; nothing has run then, so starting again is safe.  A program
  // that cannot be started at all still fails the test, with the error.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) {
      Sleep(200);
    }
    started = CreateProcessA(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, 0,
                             env.empty() ? nullptr : env.data(), cwd.c_str(), &si, &pi);
    error = started ? 0 : GetLastError();
  }
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!started) {
    CloseHandle(in.write);
    CloseHandle(out.read);
    CloseHandle(err.read);
    throw std::runtime_error("cannot start " + exe + " (error " + std::to_string(error) + ")");
  }
  run_result res;
  std::thread feeder([&] {
    const char* p = input.data();
    size_t left = input.size();
    DWORD put = 0;
    while (left > 0 && WriteFile(in.write, p, static_cast<DWORD>(std::min<size_t>(left, 65536)),
                                 &put, nullptr)) {
      p += put;
      left -= put;
    }
    CloseHandle(in.write);
  });
  std::thread errors([&] { read_all(err.read, &res.err); });
  read_all(out.read, &res.out);
  feeder.join();
  errors.join();
  CloseHandle(out.read);
  CloseHandle(err.read);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  res.status = static_cast<int>(code);
  return res;
}

std::vector<std::string> names_for_one_file(const scratch_dir& dir, const std::string& name) {
  std::string path = dir / name;
  if (!CreateHardLinkA((dir / "hard").c_str(), path.c_str(), nullptr)) {
    throw std::runtime_error("cannot link to " + name);
  }
  std::vector<std::string> names = {path, dir.path + "\\.\\" + name, dir / "hard"};
  std::string upper = path;
  for (char& c : upper) {
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  names.push_back(upper);
  std::string slashes = path;
  for (char& c : slashes) {
    c = c == '\\' ? '/' : c;
  }
  names.push_back(slashes);
  char short_name[MAX_PATH + 1];
  DWORD n = GetShortPathNameA(path.c_str(), short_name, sizeof short_name);
  if (n > 0 && n <= MAX_PATH && std::string(short_name, n) != path) {
    names.emplace_back(short_name, n);
  }
  // Only where the link is made and leads to the file (Wine 8 says it made
  // one and did not): found by trying.
  if (CreateSymbolicLinkA((dir / "soft").c_str(), path.c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      read_file(dir / "soft") == read_file(path)) {
    names.push_back(dir / "soft");
  }
  return names;
}
