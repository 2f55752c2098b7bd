// The substring index against a plain search through the added strings.
// The input is a small program: the first byte picks the alphabet, then
// each command adds a string (taken from the input, repeated with a short
// period, or a de Bruijn-like walk) or asks about pieces of what was added,
// of every length and one byte off.  After each string the index is
// checked (index_check), and while the strings it took are short, its
// states against the classes of their pieces (index_check_classes).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "substr_index.h"
#include "substr_index_check.h"

namespace {

struct input {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) {
      return 0;
    }
    n--;
    return *p++;
  }
};

// The index is checked against classes after each string it takes, while
// those come to at most this many bytes: the check's time grows with the
// cube.  (A string it does not take leaves the classes as they were.)
constexpr size_t kClassesUpTo = 128;

struct model {
  std::vector<std::string> added;
  std::vector<std::string> taken;  // those not yet inside the index
  size_t taken_bytes = 0;
  bool contains(const std::string& s) const {
    for (const auto& a : added) {
      if (a.find(s) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

void check(substr_index* x, const model& m, const std::string& s) {
  if (s.empty()) {
    return;
  }
  bool want = m.contains(s);
  if (index_contains(x, bytes_of(s), s.size()) != want) {
    (void)fprintf(stderr, "index and model differ on a %zu-byte query (model: %d)\n", s.size(),
                  want);
    abort();
  }
}

// A string of up to 64 bytes over the alphabet, from the input.
std::string literal(input* in, unsigned alphabet) {
  std::string s(1 + in->next() % 64, '\0');
  for (char& c : s) {
    c = static_cast<char>(in->next() % alphabet);
  }
  return s;
}

// A short pattern repeated to up to 1024 bytes.
std::string repeated(input* in, unsigned alphabet) {
  std::string unit = literal(in, alphabet).substr(0, 1 + in->next() % 4);
  size_t len = 1 + (size_t{in->next()} << 2);
  std::string s;
  while (s.size() < len) {
    s += unit;
  }
  return s.substr(0, len);
}

// A walk that visits many distinct windows of width w, as a de Bruijn
// sequence does: each step appends the smallest byte that makes a new window.
std::string de_bruijn_like(input* in, unsigned alphabet) {
  unsigned k = 2 + in->next() % (alphabet < 5 ? alphabet - 1 : 4);
  size_t w = 1 + in->next() % 5;
  std::string s(w, '\0');
  std::vector<std::string> seen = {s};
  for (size_t step = 0; step < 600; ++step) {
    bool grew = false;
    for (unsigned c = 0; c < k && !grew; ++c) {
      std::string win = s.substr(s.size() - w + 1) + static_cast<char>(c);
      bool fresh = true;
      for (const auto& v : seen) {
        fresh = fresh && v != win;
      }
      if (fresh) {
        s += static_cast<char>(c);
        seen.push_back(win);
        grew = true;
      }
    }
    if (!grew) {
      break;
    }
  }
  return s;
}

void ask_pieces(substr_index* x, const model& m, input* in) {
  if (m.added.empty()) {
    return;
  }
  const std::string& a = m.added[in->next() % m.added.size()];
  size_t from = in->next() % a.size();
  for (size_t len = 1; from + len <= a.size(); ++len) {
    std::string piece = a.substr(from, len);
    check(x, m, piece);
    piece.back() = static_cast<char>(piece.back() + 1);
    check(x, m, piece);
  }
}

// Adds s to the index and the model, and checks the index.
void add(substr_index* x, model* m, const std::string& s) {
  bool inside = index_contains(x, bytes_of(s), s.size());
  if (!index_add(x, bytes_of(s), s.size())) {
    abort();
  }
  if (!inside) {
    m->taken.push_back(s);
    m->taken_bytes += s.size();
  }
  std::string why = index_check(x);
  if (why.empty() && !inside && m->taken_bytes <= kClassesUpTo) {
    why = index_check_classes(x, m->taken);
  }
  if (!why.empty()) {
    (void)fprintf(stderr, "the index breaks a rule: %s\n", why.c_str());
    abort();
  }
  m->added.push_back(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input in{data, size};
  unsigned alphabet = 2 + in.next() % 255;
  substr_index x;
  if (!index_init(&x)) {
    abort();
  }
  model m;
  size_t total = 0;
  while (in.n > 0 && total < 8192) {
    uint8_t op = in.next() % 4;
    std::string s;
    if (op == 0) {
      s = literal(&in, alphabet);
    } else if (op == 1) {
      s = repeated(&in, alphabet);
    } else if (op == 2) {
      s = de_bruijn_like(&in, alphabet);
    } else {
      ask_pieces(&x, m, &in);
      check(&x, m, literal(&in, alphabet));
      continue;
    }
    add(&x, &m, s);
    total += s.size();
  }
  index_free(&x);
  return 0;
}
