// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, and running a built program as a person would.
#pragma once

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Whether this build runs under AddressSanitizer, which reserves terabytes
// of address space and so cannot run under an address-space limit: tests
// that run out of memory on purpose are skipped there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A fresh directory under $TMPDIR, removed with everything in it on destruction.
struct scratch_dir {
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  // The path of name inside the directory.
  std::string operator/(const std::string& name) const;
  std::string path;
};

// A tmpfs of the given size mounted at path (created here), unmounted on
// destruction; why_not says why there is none (mounting needs root).
struct small_disk {
  small_disk(std::string at, size_t bytes);
  ~small_disk();
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;
  std::string path;
  std::string why_not;
};

// Creates or replaces the file with exactly data.
void write_file(const std::string& path, std::string_view data);
// The file's bytes, or "<missing>" when it cannot be read.
std::string read_file(const std::string& path);
// Whether anything exists at path.
bool file_exists(const std::string& path);

struct reader;
// Writes text to a fresh file (in memory) and hands drain a reader over
// it with a buffer of bufsize bytes, to take from it what it will; the
// reader and the file are closed afterwards.
void drain_file(std::string_view text, size_t bufsize, const std::function<void(reader*)>& drain);

// 40,000 "#define" lines, each naming 100 random capital letters drawn
// from seed: names that share few pieces, so that defscan's index grows
// fast, to over 200 MB.
std::string unrelated_definitions(unsigned seed);

// Names that all lead to the existing file dir/name: the name itself, the
// name behind "./", a symbolic link and a hard link (both created here).
// On Windows also the name in capitals, with "/" for "\\", and its short
// 8.3 form where the volume has one; a symbolic link only where the user
// may make one.
std::vector<std::string> names_for_one_file(const scratch_dir& dir, const std::string& name);

// What a program run gave back.
struct run_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal number
  // The most memory the run held at once (its peak resident set), in KiB,
  // from the moment it was forked; 0 where the system does not say.
  long long peak_kib = 0;
};

// How a program is started, beyond its input and folder.
struct run_options {
  unsigned long long as_limit = 0;     // address-space limit in bytes, or 0 for none
  unsigned long long fsize_limit = 0;  // file-size limit in bytes, or 0 for none
  // Addresses not randomised, as under setarch -R (Linux; Windows
  // randomises per image, with no switch for one process: ignored there).
  bool no_aslr = false;
  std::vector<std::string> env{};  // "NAME=value" entries added to the environment
  // Standard input and output left non-blocking, as by another process
  // sharing them: standard output starts full, and the input is sent and
  // the output drained only after delay_ms.
  bool nonblocking = false;
  int delay_ms = 0;
  std::vector<int> ignored{};  // signals the program starts with ignored
  // Files or folders bound over others for this run only, {what, where},
  // in a mount namespace of its own (Linux, as root): a machine's figures
  // seen as another machine's.  A "where" under /proc/self names the
  // program's own.
  std::vector<std::pair<std::string, std::string>> bind_over{};
};

#if !defined(_WIN32)
// Replaces this process with program, run directly or under the emulator
// the build runs its programs with (qemu-user for a cross build).
[[noreturn]] void exec_program(const char* program);

#endif

// Why tests that run out of memory on purpose cannot run here, or null
// when an address-space limit takes effect.
const char* why_no_address_limit();

// Why a program cannot be run with these options here (Windows has no
// resource limits, personality flags, non-blocking pipes, ignored signals
// or mount namespaces to start a program with; binding files needs root),
// or null when it can.
const char* why_not_runnable(const run_options& opt);

// Runs program in directory cwd with input on its standard input.
run_result run_program(const std::string& program, std::string_view input, const std::string& cwd,
                       const run_options& opt = {});

#if !defined(_WIN32)
// A program running in a pseudo-terminal, as at a console.
struct console {
  int pid = -1;
  int fd = -1;         // the terminal's master side
  std::string screen;  // everything the program (and the terminal's echo) wrote
};

// Starts program in directory cwd on a new pseudo-terminal.
console start_console(const std::string& program, const std::string& cwd);
// Reads from the terminal until screen contains text; false if it does not
// appear within timeout_ms or the program ends first.
bool wait_for(console* c, const std::string& text, int timeout_ms = 5000);
// Types text at the terminal.
void type(console* c, const std::string& text);
// Reads until the program ends and returns its exit status (as run_result).
int finish(console* c, int timeout_ms = 5000);

#endif

// One run of a program in a fresh scratch directory.
struct program_case {
  const char* name;
  std::string stdin_text;  // file names are relative to the scratch directory
  const char* in;          // content of the input file, or nullptr for none
  const char* out_file;    // the file to check afterwards
  std::string want_stdout;
  const char* want_out;  // content of out_file, or "<missing>"
};

// Runs each case with its input written to in_name, and checks standard
// output, the file, an empty standard error and exit status 0.
void check_program_cases(const char* program, const std::string& in_name,
                         const std::vector<program_case>& cases);

// Calls check(block) on 64-byte blocks of each filler byte with every
// byte value v in every lane (and 255 - v in another lane, so that two
// kinds of byte meet in one block): what a test of a classifier of
// blocks runs it on, to hold it to the bytes taken one at a time.
template <typename Check>
void for_each_byte_in_each_lane(const std::vector<unsigned char>& fillers, Check check) {
  for (unsigned char filler : fillers) {
    for (int v = 0; v < 256; ++v) {
      for (size_t lane = 0; lane < 64; ++lane) {
        unsigned char block[64];
        std::fill(block, block + 64, filler);
        block[lane] = static_cast<unsigned char>(v);
        block[(lane * 7 + 3) % 64] = static_cast<unsigned char>(255 - v);
        check(static_cast<const unsigned char*>(block), lane);
      }
    }
  }
}

// Runs body in a child process whose address space may grow by at most
// extra bytes beyond what it uses now; returns the child's exit code (body's
// result), or 128 + the signal that ended it.  Callers skip first where
// why_no_address_limit() says the limit cannot be had: on Windows, which
// has none, body is never run.
#if defined(_WIN32)
template <typename F>
int in_limited_child(unsigned long long /*extra*/, F /*body*/) {
  return -1;
}
#else
template <typename F>
int in_limited_child(unsigned long long extra, F body) {
  (void)fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    unsigned long long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == nullptr || fscanf(f, "%llu", &pages) != 1) {
      _exit(99);
    }
    (void)fclose(f);
    unsigned long long now = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    rlimit lim{static_cast<rlim_t>(now + extra), static_cast<rlim_t>(now + extra)};
    setrlimit(RLIMIT_AS, &lim);
    _exit(body());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
#endif
