// The yardstick for defscan: the same rule written the plain way, testing
// every word against every stored name with strstr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Copies to the output each word that follows one containing #define, and later words that lie
// inside a name stored so far, in input order with a space after each; main asks for the two paths
// and reports a failed open.
static int list_defines(const char* m, const char* a) {
  FILE* in = fopen(m, "r");
  FILE* out = fopen(a, "w");
  if (in == nullptr || out == nullptr)
    return -1;
  static char word[1 << 16];
  std::vector<std::string> names;
  bool define = false;
  while (fscanf(in, "%65535s", word) == 1) {
    bool stored = false;
    if (define) {
      fprintf(out, "%s ", word);
      names.emplace_back(word);
      stored = true;
    }
    define = strstr(word, "#define") != nullptr;
    // A name just stored would match itself and be written twice.
    if (define || stored)
      continue;
    bool match = false;
    for (const auto& name : names) {
      // The word is sought inside the name: with FOOBAR stored, FOO matches but FOOBARS does not.
      if (strstr(name.c_str(), word) != nullptr)
        match = true;
    }
    if (match)
      fprintf(out, "%s ", word);
  }
  fclose(in);
  fclose(out);
  return 0;
}

int main() {
  char m[4096], a[4096];
  printf("Please, enter your filein:  ");
  if (scanf("%4095s", m) != 1)
    return 0;
  printf("Please, enter your fileout:  ");
  if (scanf("%4095s", a) != 1)
    return 0;
  if (list_defines(m, a) != 0)
    printf("ERR_FOPEN");
  return 0;
}
