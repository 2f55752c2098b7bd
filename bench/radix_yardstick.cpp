// The yardstick for numsort's speed: what a careful engineer writes in an
// afternoon to do the same job fast, with nothing clever. It reads the
// whole input at once, parses it with std::from_chars, sorts with an LSD
// radix sort of four 8-bit passes, formats with std::to_chars into one
// buffer and writes it at once. Plain C++, no SIMD, no tuning. Kept as
// it was written: it is the mark numsort is measured against, not code
// to improve.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool read_all(const std::string& path, std::vector<char>* text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return false;
  }
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long size = ok ? ftell(f) : -1;
  ok = size >= 0 && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    text->resize(static_cast<size_t>(size));
    ok = fread(text->data(), 1, text->size(), f) == text->size();
  }
  fclose(f);
  return ok;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Parses the next integer after white space; a leading '+' is allowed.
bool next_int(const char** p, const char* end, int32_t* v) {
  const char* q = *p;
  while (q < end && is_space(*q)) {
    ++q;
  }
  if (q < end && *q == '+') {
    ++q;
  }
  auto [ptr, ec] = std::from_chars(q, end, *v);
  if (ec != std::errc()) {
    return false;
  }
  *p = ptr;
  return true;
}

void radix_sort(std::vector<uint32_t>* keys) {
  std::vector<uint32_t> other(keys->size());
  std::vector<uint32_t>* from = keys;
  std::vector<uint32_t>* to = &other;
  for (int shift = 0; shift < 32; shift += 8) {
    size_t count[257] = {};
    for (uint32_t k : *from) {
      ++count[((k >> shift) & 0xFF) + 1];
    }
    for (int b = 0; b < 256; ++b) {
      count[b + 1] += count[b];
    }
    for (uint32_t k : *from) {
      (*to)[count[(k >> shift) & 0xFF]++] = k;
    }
    std::swap(from, to);
  }
}

int fail() {
  printf("ERROR!\n");
  return 0;
}

}  // namespace

int main() {
  std::string in;
  std::string out;
  if (!(std::cin >> in >> out)) {
    return fail();
  }
  std::vector<char> text;
  if (!read_all(in, &text)) {
    return fail();
  }
  const char* p = text.data();
  const char* end = p + text.size();
  int32_t n = 0;
  if (!next_int(&p, end, &n) || n < 0) {
    return fail();
  }
  // Keys with the sign bit flipped sort as unsigned in the values' order.
  std::vector<uint32_t> keys(static_cast<size_t>(n));
  for (uint32_t& k : keys) {
    int32_t v = 0;
    if (!next_int(&p, end, &v)) {
      return fail();
    }
    k = static_cast<uint32_t>(v) ^ 0x80000000U;
  }
  radix_sort(&keys);
  std::vector<char> formatted(keys.size() * 12);
  char* q = formatted.data();
  for (uint32_t k : keys) {
    q = std::to_chars(q, q + 11, static_cast<int32_t>(k ^ 0x80000000U)).ptr;
    *q++ = ' ';
  }
  FILE* f = fopen(out.c_str(), "wb");
  if (f == nullptr) {
    return fail();
  }
  size_t len = static_cast<size_t>(q - formatted.data());
  bool ok = fwrite(formatted.data(), 1, len, f) == len;
  ok = fclose(f) == 0 && ok;
  return ok ? 0 : fail();
}
