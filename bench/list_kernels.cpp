// Prints the kernels this build carries (numsort/tiers.h), one a line:
// its name, its job, whether this processor runs it ("chosen" for the one
// each job runs, "runs" or "no"), the target it needs ("-" for none) and
// its plain twin, separated by tabs.  For the tools that would otherwise
// name kernels and processor features themselves (tests/check_skips.py,
// bench/bench.py, bench/run.sh); not part of the product.
#include <cstdio>
#include <cstdlib>

#include "tiers.h"

namespace {

const char* job_name(kernel_job job) {
  switch (job) {
    case kernel_job::reader:
      return "reader";
    case kernel_job::merge:
      return "merge";
    case kernel_job::writer:
      return "writer";
    case kernel_job::byte_masks:
      return "byte_masks";
  }
  return "?";
}

}  // namespace

int main() {
  for (const kernel& k : carried_kernels()) {
    const char* here = &best_kernel(k.job) == &k ? "chosen" : runs_here(k) ? "runs" : "no";
    if (printf("%s\t%s\t%s\t%s\t%s\n", k.name, job_name(k.job), here, *k.needs ? k.needs : "-",
               k.twin) < 0) {
      return EXIT_FAILURE;
    }
  }
  return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
