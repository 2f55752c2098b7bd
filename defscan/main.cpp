// defscan: asks for two file names, then lists the #define names of the
// first file, and the later words found inside them, in the second.
#include <cstdlib>
#include <cstring>

#include "io.h"
#include "list_defines.h"
#include "stop.h"

namespace {

// Writes text to standard output at once, before the program waits for
// anything.  A console that cannot show it cannot show anything else, so
// a failure goes unreported.
void say(const char* text) { (void)write_all(kStdout, text, strlen(text)); }

const char* message_for(list_status status) {
  switch (status) {
    case list_ok:
      return "";
    case list_open_failed:
      return "ERR_FOPEN";
    case list_read_failed:
      return "ERR_READ";
    case list_write_failed:
      return "ERR_WRITE";
    case list_no_memory:
      return "ERR_MEMORY";
  }
  return "ERR_FOPEN";  // not reached: every status is named above
}

// Asks for the input's name, then the output's, each read from in into
// *m and *a (the caller frees them), and lists the defines from one into
// the other.  A name that standard input ends (or fails) before is a
// file that cannot be opened.
list_status ask_and_list(reader* in, bool have_input, char** m, char** a) {
  say("Please, enter your filein:  ");
  name_result got = have_input ? read_name(in, m) : name_no_memory;
  say("Please, enter your fileout:  ");
  if (got == name_found) {
    got = read_name(in, a);
  }
  if (got != name_found) {
    return got == name_no_memory ? list_no_memory : list_open_failed;
  }
  return list_defines({.in = *m, .out = *a});
}

}  // namespace

int main() {
  standard_streams_setup();
  // An interrupted run leaves the output as a failed one does (whole
  // listed words only).
  stop_signals_catch();
  reader in;
  char* m = nullptr;  // the input's name
  char* a = nullptr;  // the output's name
  bool have_input = reader_init(&in, kStdin, kStdinBufferSize);
  say(message_for(ask_and_list(&in, have_input, &m, &a)));
  free(m);
  free(a);
  reader_free(&in);
  return 0;
}
