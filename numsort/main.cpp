// numsort: reads two file names from standard input, sorts the integers of
// the first file into the second, and says "ERROR!" if anything fails.
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "io.h"
#include "sort_file.h"

int main() {
  // A closed pipe must give a failed write, not end the program.
  (void)signal(SIGPIPE, SIG_IGN);
  // The sort takes and frees a scratch area for every merge, the largest
  // as big as the list.  Served from mmap, each large one would arrive as
  // fresh pages and pay a page fault per 4 KiB every time; kept in the
  // heap and never trimmed, the same pages are reused from merge to merge,
  // and the peak stays at the list plus one scratch area.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  reader in;
  char* fin = nullptr;
  char* fout = nullptr;
  bool ok = reader_init(&in, STDIN_FILENO, 4096) && read_name(&in, &fin) == name_found &&
            read_name(&in, &fout) == name_found && sort_file(fin, fout) == sort_ok;
  if (!ok) {
    (void)fputs("ERROR!\n", stdout);  // nowhere to report a failure to report
  }
  free(fin);
  free(fout);
  reader_free(&in);
  return 0;
}
