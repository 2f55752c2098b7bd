// The substring index against a plain search through the added strings.
#include "substr_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string random_string(std::mt19937& rng, const std::string& alphabet, size_t max_len) {
  std::string s(1 + rng() % max_len, ' ');
  for (char& c : s) {
    c = alphabet[rng() % alphabet.size()];
  }
  return s;
}

bool inside_some(const std::vector<std::string>& added, const std::string& probe) {
  for (const auto& a : added) {
    if (a.find(probe) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(SubstrIndex, AnswersLikeASearchThroughEveryAddedString) {
  // Small alphabets force many shared pieces, hence clones and redirects;
  // the large one drives states past the size at which they get tables.
  for (const std::string& alphabet :
       std::vector<std::string>{"ab", "abc",
                                std::string("\0\x80\xff"
                                            "ab",
                                            5),
                                "abcdefghijklmnopqrstuvwxyz0123456789_"}) {
    std::mt19937 rng(static_cast<unsigned>(alphabet.size()));
    substr_index x;
    ASSERT_TRUE(index_init(&x));
    std::vector<std::string> added;
    for (int round = 0; round < 300; ++round) {
      std::string s = random_string(rng, alphabet, 12);
      ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
      added.push_back(s);
      for (int q = 0; q < 20; ++q) {
        std::string probe = random_string(rng, alphabet, 6);
        ASSERT_EQ(index_contains(&x, bytes_of(probe), probe.size()), inside_some(added, probe))
            << "probe '" << probe << "' after " << added.size() << " strings";
      }
    }
    // Every piece of every added string is found.
    for (const auto& a : added) {
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(index_contains(&x, bytes_of(a) + i, a.size() - i));
        ASSERT_TRUE(index_contains(&x, bytes_of(a), i + 1));
      }
    }
    index_free(&x);
  }
}

TEST(SubstrIndex, StatesOutgrowEverySizeOfEdgeBlock) {
  // "x" followed by every byte in turn: the state for "x" gains edge after
  // edge, moving from inline edges to each larger block; "zx..." strings
  // then split it, copying its block.
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  std::vector<std::string> added;
  for (int b = 0; b < 256; ++b) {
    std::string s = std::string("x") + static_cast<char>(b) + "x";
    ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
    added.push_back(s);
    if (b % 37 == 0) {
      std::string t = "zx" + std::string(1, static_cast<char>(255 - b));
      ASSERT_TRUE(index_add(&x, bytes_of(t), t.size()));
      added.push_back(t);
    }
    for (int c = 0; c < 256; ++c) {
      std::string probe = std::string("x") + static_cast<char>(c);
      ASSERT_EQ(index_contains(&x, bytes_of(probe), probe.size()), inside_some(added, probe))
          << b << " " << c;
    }
  }
  index_free(&x);
}

TEST(SubstrIndex, SplitsAStateWhoseEdgesAreInABlock) {
  // "xab" followed by many bytes gives the state of "xab", "ab" and "b" a
  // block of edges (a list, or a table past 25); "yb" then moves "b" to a
  // copy of that state.  Strings that go on from "b" with bytes that are
  // not among its edges then grow from the copy, which must hold exactly
  // the edges the original had.
  const std::string alphabet("abqxyz0\0", 8);
  for (int edges : {8, 20, 40}) {
    substr_index x;
    ASSERT_TRUE(index_init(&x));
    std::vector<std::string> added;
    added.reserve(static_cast<size_t>(edges) + 3);
    for (int b = 0; b < edges; ++b) {
      added.push_back(std::string("xab") + static_cast<char>('0' + b));
    }
    added.insert(added.end(), {"yb", std::string("zb\0", 3), std::string("qb\0b", 4)});
    for (const auto& s : added) {
      ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
    }
    for (const char* head : {"b", "zb"}) {
      for (char c : alphabet) {
        for (char d : alphabet) {
          std::string probe = std::string(head) + c + d;
          ASSERT_EQ(index_contains(&x, bytes_of(probe), probe.size()), inside_some(added, probe))
              << edges << " edges, probe '" << probe << "'";
        }
      }
    }
    index_free(&x);
  }
}

TEST(SubstrIndex, EmptyIndexHoldsNothing) {
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  EXPECT_FALSE(index_contains(&x, bytes_of("a"), 1));
  index_free(&x);
}

}  // namespace
