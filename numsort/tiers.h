// The kernels this build carries (FAST_PATHS, common/fast_paths.h), in
// one list, and the one place that chooses among them by what the
// processor has (cpu_features, asked once).
//
//   job         portable           AVX2               AVX-512
//   reader      eight_digit        avx2_reader        avx512_reader
//   merge       scalar             avx2_merge         avx512_merge
//   writer      one_at_a_time      avx2_writer        avx512_writer
//   byte masks  portable           sse2_masks (chosen when the program is built)
//
// Each kernel runs only on a processor with every feature its code is
// compiled for (cpu_features.h); the others fall back down the job's
// list to its portable kernel, which needs nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "byte_masks.h"
#include "kernels.h"

// What a kernel does the work of.
enum class kernel_job {
  reader,      // read_ints's numbers well inside the buffer: all give what read_int gives
  merge,       // every merge but those of two values with one or two: std::merge's order
  writer,      // write_ints's numbers while 8 or more remain: what format_int gives
  byte_masks,  // byte_masks.h's masks of white space and of a byte, byte by byte
};

// One kernel of the list.  Exactly the field of its job is set: the
// reader's loop (and a vector reader's classifier, kernels.h), the wide
// merge (null for the scalar one: the sort's own loops, merge_scalar.h),
// the eight-at-once writer (null for one at a time), the byte masks'
// functions (which byte_masks.h chooses when the program is built: the
// list names them for the tests and tools).
struct kernel {
  const char* name;  // its instruction set and job, as its switch names it: "avx2_reader"
  kernel_job job;
  const char* needs;  // the target its code is compiled for; "" for a portable one
  uint32_t features;  // features_of(needs): what a processor must have to run it
  const char* twin;   // the plain code it gives the same bytes as, which the tests hold it to
  read_kernel read;
  byte_kinds (*kinds)(const unsigned char* p);
  merge_kernel_fn merge;
  format_kernel format;
  const mask_functions* masks;
};

// The kernels this build carries, each job's fastest first and its
// portable kernel last.
std::span<const kernel> carried_kernels();

// Whether a processor with `features` runs k; whether this one does.
bool runs_on(const kernel& k, uint32_t features);
bool runs_here(const kernel& k);

// The kernels of `job` this build carries and this processor runs,
// fastest first: what the tests hold to each kernel's twin.
std::vector<const kernel*> kernels_here(kernel_job job);

// The first kernel of the job that a processor with `features` runs;
// the one this processor runs, chosen once.
const kernel& best_on(kernel_job job, uint32_t features);
const kernel& best_kernel(kernel_job job);
