// gen_numbers N SEED: writes N and then N random 32-bit integers, one per
// line, to standard output.  With a third argument "plain" the count is left
// out (the form `sort -n` takes).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: gen_numbers N SEED [plain]\n", stderr);
    return 2;
  }
  long n = strtol(argv[1], nullptr, 10);
  std::mt19937 rng(static_cast<unsigned>(strtoul(argv[2], nullptr, 10)));
  if (argc < 4 || strcmp(argv[3], "plain") != 0) {
    printf("%ld\n", n);
  }
  for (long i = 0; i < n; ++i) {
    printf("%d\n", static_cast<int>(rng()));
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
