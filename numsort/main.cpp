// numsort: reads two file names from standard input, sorts the integers of
// the first file into the second, and says "ERROR!" if anything fails.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "io.h"
#include "sort_file.h"

int main() {
  // A closed pipe must give a failed write, not end the program.
  signal(SIGPIPE, SIG_IGN);
  reader in;
  char* fin = nullptr;
  char* fout = nullptr;
  bool ok = reader_init(&in, STDIN_FILENO, 4096) && read_name(&in, &fin) == name_found &&
            read_name(&in, &fout) == name_found && sort_file(fin, fout) == sort_ok;
  if (!ok) {
    fputs("ERROR!\n", stdout);
  }
  free(fin);
  free(fout);
  reader_free(&in);
  return 0;
}
