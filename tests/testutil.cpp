/*
 * Moves whole files in binary mode, makes repeatable filler text, and runs program cases using
 * those file helpers for input and results.
 */
#include "testutil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

void write_file(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  // Buffered data may fail to reach the disk only here, so the flush is checked.
  if (!f.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    return "<missing>";
  }
  std::ostringstream s;
  // An empty file sets failbit on s, yet str() still gives "", distinct from "<missing>".
  s << f.rdbuf();
  return s.str();
}

std::string unrelated_definitions(unsigned seed) {
  std::string text;
  for (int k = 0; k < 40000; ++k) {
    text += "#define ";
    for (int c = 0; c < 100; ++c) {
      seed = seed * 1103515245U + 12345U;
      // The generator's low bits repeat in short cycles, so letters come from the upper 16.
      text += static_cast<char>('A' + (seed >> 16) % 26);
    }
    text += "\n";
  }
  return text;
}

void check_program_cases(const char* program, const std::string& in_name,
                         const std::vector<program_case>& cases) {
  for (const auto& c : cases) {
    scratch_dir dir;
    if (c.in != nullptr) {
      write_file(dir / in_name, c.in);
    }
    run_result r = run_program(program, c.stdin_text, dir.path);
    // EXPECT, unlike ASSERT, lets the remaining checks and cases run after a mismatch.
    EXPECT_EQ(r.out, c.want_stdout) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(read_file(dir / c.out_file), c.want_out) << c.name;
  }
}
