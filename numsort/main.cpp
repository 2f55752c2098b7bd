// numsort: reads two file names from standard input, sorts the integers of
// the first file into the second, and says "ERROR!" if anything fails.
#include <cstdlib>

#include "io.h"
#include "sort_file.h"
#include "stop.h"

int main() {
  standard_streams_setup();
  // An interrupted run leaves the output as a failed one does (empty).
  stop_signals_catch();
  reader in;
  char* fin = nullptr;
  char* fout = nullptr;
  bool ok = reader_init(&in, kStdin, kStdinBufferSize) && read_name(&in, &fin) == name_found &&
            read_name(&in, &fout) == name_found && sort_file({.in = fin, .out = fout}) == sort_ok;
  if (!ok) {
    const char message[] = "ERROR!\n";
    (void)write_all(kStdout, message, sizeof message - 1);  // nowhere to report its failure
  }
  free(fin);
  free(fout);
  reader_free(&in);
  return 0;
}
