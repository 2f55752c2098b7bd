// list_defines against the plain rule (a list of names and a substring
// search), read through buffers of many sizes so that words straddle
// refills and the ends of 64-byte blocks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "define_model.h"
#include "fuzz_util.h"
#include "list_defines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  int in = memory_file(text.data(), text.size());
  int out = memory_file("", 0);
  list_status status = list_defines({.in = path_of(in).c_str(), .out = path_of(out).c_str()},
                                    buffer_size_from(data[0]));
  std::string got = contents(out);
  if (status != list_ok || got != model_list_defines(text)) {
    (void)fprintf(stderr, "status %d, output differs from the plain rule\n", status);
    abort();
  }
  close(in);
  close(out);
  return 0;
}
