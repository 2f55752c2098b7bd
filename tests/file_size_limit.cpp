// Linked into every test program: a file-size limit for the test and for
// every program it starts, far above any file a test makes (the largest,
// a sparse input, is 3 GiB), so that a broken build's endless write fails
// its test (the programs ignore SIGXFSZ, so their write fails; a test's
// own ends it) instead of filling the disk under the scratch folders.
#if !defined(_WIN32)
#include <sys/resource.h>

namespace {

constexpr rlim_t kTestFileLimit = rlim_t{4} << 30;

const bool limited = [] {
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0 &&
      (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > kTestFileLimit)) {
    lim.rlim_cur = kTestFileLimit;
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  return false;
}();

}  // namespace
#endif
