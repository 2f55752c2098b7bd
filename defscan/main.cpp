// defscan: asks for two file names, then lists the #define names of the
// first file, and the later words found inside them, in the second.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "io.h"
#include "list_defines.h"

namespace {

// Shows a prompt at once, before the program waits for the answer.
void prompt(const char* text) {
  // A console that cannot show the prompt cannot show anything else.
  (void)fputs(text, stdout);
  (void)fflush(stdout);
}

const char* message_for(int status) {
  switch (status) {
    case list_ok:
      return "";
    case list_read_failed:
      return "ERR_READ";
    case list_write_failed:
      return "ERR_WRITE";
    case list_no_memory:
      return "ERR_MEMORY";
    default:
      return "ERR_FOPEN";
  }
}

}  // namespace

int main() {
  // A closed pipe must give a failed write, not end the program.
  (void)signal(SIGPIPE, SIG_IGN);
  reader in;
  char* m = nullptr;
  char* a = nullptr;
  int status = list_no_memory;
  if (reader_init(&in, STDIN_FILENO, 4096)) {
    prompt("Please, enter your filein:  ");
    name_result got = read_name(&in, &m);
    prompt("Please, enter your fileout:  ");
    if (got == name_found) {
      got = read_name(&in, &a);
    }
    if (got == name_found) {
      status = list_defines(m, a);
    } else {
      status = got == name_no_memory ? list_no_memory : list_open_failed;
    }
  }
  (void)fputs(message_for(status), stdout);
  (void)fflush(stdout);
  free(m);
  free(a);
  reader_free(&in);
  return 0;
}
