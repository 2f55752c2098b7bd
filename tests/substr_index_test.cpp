// The substring index against a plain search through the added strings,
// and its table of four-byte pieces under keys that collide.
#include "substr_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "substr_index_check.h"
#include "substr_index_edges.h"

// The test program is linked with every growth of a region going through
// here (--wrap with region_grow's mangled name, which names size_t's
// type), so that a test can refuse one: a large request can fail where a
// smaller one later succeeds.
long grows_until_refusal = -1;  // growths still let through, or -1 for all
bool refused_one = false;
// Growths past a GiB are refused without asking the system, and the
// largest asked for is kept: a test may ask for more than the machine has.
size_t largest_growth = 0;

#if defined(_WIN64)
#define WRAPPED_REGION_GROW __wrap__Z11region_growP6regionyy
#define REAL_REGION_GROW __real__Z11region_growP6regionyy
#elif SIZE_MAX == UINT64_MAX
#define WRAPPED_REGION_GROW __wrap__Z11region_growP6regionmm
#define REAL_REGION_GROW __real__Z11region_growP6regionmm
#else
#define WRAPPED_REGION_GROW __wrap__Z11region_growP6regionjj
#define REAL_REGION_GROW __real__Z11region_growP6regionjj
#endif
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" bool REAL_REGION_GROW(region* r, size_t need, size_t room);
extern "C" bool WRAPPED_REGION_GROW(region* r, size_t need, size_t room) {
  size_t mapped = std::max(need, room);
  largest_growth = std::max(largest_growth, mapped);
  if (mapped > size_t{1} << 30 ||
      (need > r->bytes && grows_until_refusal >= 0 && grows_until_refusal-- == 0)) {
    refused_one = true;
    return false;
  }
  return REAL_REGION_GROW(r, need, room);
}
// NOLINTEND(bugprone-reserved-identifier)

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
      ASSERT_EQ(index_check(&x), "") << "after " << added.size() << " strings";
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

// Adds s to x, and to taken when x takes it: when it is not yet inside x.
void add_noting(substr_index* x, const std::string& s, std::vector<std::string>* taken) {
  bool inside = index_contains(x, bytes_of(s), s.size());
  ASSERT_TRUE(index_add(x, bytes_of(s), s.size()));
  if (!inside) {
    taken->push_back(s);
  }
}

TEST(SubstrIndex, ItsStatesAreTheClassesOfThePiecesEndPositions) {
  // After each string added, every state against the pieces of the
  // strings taken and the places each ends at (index_check_classes): the
  // cases that split a class, or skip a string, and random sets of
  // strings over small alphabets, where classes share the most.
  struct classes_case {
    const char* name;
    std::vector<std::string> strings;
  };
  std::vector<classes_case> cases = {
      {"a string whose pieces recur in it", {"abcbcbc", "aabaabaaab"}},
      {"strings that go on from pieces of earlier ones", {"xabcy", "abcz", "bcw", "cbc"}},
      {"strings already inside are not taken", {"abcd", "bc", "abcd", "bcde", "e"}},
      {"the bytes 0 and 255", {std::string("\0", 1), "\xff", std::string("\0\xff\0\0", 4)}},
  };
  classes_case blocks{"states with lists and tables", {}};
  for (int c = 0; c < 40; ++c) {
    blocks.strings.push_back(std::string("q") + static_cast<char>('0' + c) + "x");
    blocks.strings.push_back(std::string("zq") + static_cast<char>('0' + c % 13));
  }
  cases.push_back(blocks);
  for (const char* alphabet : {"ab", "abc", "abcdefgh"}) {
    for (unsigned seed = 0; seed < 4; ++seed) {
      std::mt19937 rng(seed);
      classes_case random{alphabet, {}};
      for (int k = 0; k < 30; ++k) {
        random.strings.push_back(random_string(rng, alphabet, 10));
      }
      cases.push_back(random);
    }
  }
  for (const classes_case& c : cases) {
    substr_index x;
    ASSERT_TRUE(index_init(&x));
    std::vector<std::string> taken;
    for (const std::string& s : c.strings) {
      add_noting(&x, s, &taken);
      ASSERT_EQ(index_check(&x), "") << c.name;
      ASSERT_EQ(index_check_classes(&x, taken), "") << c.name << ", after " << taken.size();
    }
    index_free(&x);
  }
}

TEST(SubstrIndex, StatesOutgrowEverySizeOfEdgeBlock) {
  // "qx" followed by every byte in turn: the state for "qx" gains edge
  // after edge, moving from inline edges to each larger block; "zqx..."
  // strings then split it, copying its block.  The probes are three bytes
  // long, so that the block of "qx" (which the pair table leads to) is
  // read, not only the pair table.
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  std::vector<std::string> added;
  for (int b = 0; b < 256; ++b) {
    std::string s = std::string("qx") + static_cast<char>(b) + "x";
    ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
    ASSERT_EQ(index_check(&x), "") << b;
    added.push_back(s);
    if (b % 37 == 0) {
      std::string t = "zqx" + std::string(1, static_cast<char>(255 - b));
      ASSERT_TRUE(index_add(&x, bytes_of(t), t.size()));
      added.push_back(t);
    }
    for (int c = 0; c < 256; ++c) {
      std::string probe = std::string("qx") + static_cast<char>(c);
      ASSERT_EQ(index_contains(&x, bytes_of(probe), probe.size()), inside_some(added, probe))
          << b << " " << c;
    }
  }
  index_free(&x);
}

TEST(SubstrIndex, SplitsAStateWhoseEdgesAreInABlock) {
  // "xxab" followed by many bytes gives the state of "xxab" ... "b" a
  // block of edges (a list, or a table past 25); "yab" then moves "ab" and
  // "b" to a copy of that state, which the pair table's entry for "ab" now
  // leads to.  Three-byte probes from "ab" thus read the copy's block,
  // which must hold exactly the edges the original had; strings that go on
  // from "b" with bytes that are not among its edges then grow from the
  // copy.
  const std::string alphabet("abqxyz0\0", 8);
  for (int edges : {8, 20, 40}) {
    substr_index x;
    ASSERT_TRUE(index_init(&x));
    std::vector<std::string> added;
    added.reserve(static_cast<size_t>(edges) + 3);
    for (int b = 0; b < edges; ++b) {
      added.push_back(std::string("xxab") + static_cast<char>('0' + b));
    }
    added.insert(added.end(), {"yab", std::string("zb\0", 3), std::string("qb\0b", 4)});
    for (const auto& s : added) {
      ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
    }
    std::vector<std::string> probes;
    probes.reserve(static_cast<size_t>(edges) + 2 + 2 * alphabet.size() * alphabet.size());
    for (int b = 0; b < edges + 2; ++b) {
      probes.push_back(std::string("ab") + static_cast<char>('0' + b));
    }
    for (const char* head : {"b", "zb"}) {
      for (char c : alphabet) {
        for (char d : alphabet) {
          probes.push_back(std::string(head) + c + d);
        }
      }
    }
    for (const auto& probe : probes) {
      ASSERT_EQ(index_contains(&x, bytes_of(probe), probe.size()), inside_some(added, probe))
          << edges << " edges, probe '" << probe << "'";
    }
    index_free(&x);
  }
}

TEST(SubstrIndex, TheEdgeCacheAnswersAsTheEdgesDo) {
  // Every step a lookup can take, through the edge cache and from the
  // edges alone, after each string added; the cached steps fill the cache
  // before later strings split states and move their edges to the copies.
  // Multiplier 1 puts every state below 2^22 in one line of the cache, so
  // edges keep pushing one another out and a slot is often asked for an
  // edge other than its own; the other spreads them.
  const std::string alphabet("abcdefghijklmnopqrst\0\xff", 22);
  for (uint64_t mult : {uint64_t{1}, uint64_t{0x9E3779B97F4A7C15}}) {
    std::mt19937 rng(7);
    substr_index x;
    ASSERT_TRUE(index_init(&x));
    x.cache.mult = mult;
    for (int round = 0; round < 150; ++round) {
      std::string s = random_string(rng, alphabet, 10);
      ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
      for (uint32_t p = 0; p < x.nstates; ++p) {
        for (char c : alphabet) {
          auto b = static_cast<unsigned char>(c);
          ASSERT_EQ(index_step(&x, p, b), index_step_plain(&x, p, b))
              << "state " << p << " byte " << int{b} << " after round " << round << ", mult "
              << mult;
        }
      }
    }
    index_free(&x);
  }
}

TEST(SubstrIndex, TheEdgeCacheTellsEveryEdgeFromEveryOther) {
  // Edges whose (state, byte) differ in any one of their 40 bits either
  // take different slots or leave different marks there, and no edge's
  // mark is that of an empty slot (0), for states at every scale: with
  // multiplier 1 the product is the key itself, so each flipped bit is a
  // flipped bit of the line, the tag or the slot within the line.
  for (uint32_t p : {uint32_t{0}, uint32_t{5}, uint32_t{1} << 21, uint32_t{1} << 22,
                     uint32_t{0x9abcdef0}, substr_index::kNone - 1}) {
    for (unsigned c : {0U, 7U, 8U, 0xa5U, 255U}) {
      auto b = static_cast<unsigned char>(c);
      substr_index::cache_place at = index_cache_place(1, p, b);
      ASSERT_NE(at.mark >> 31, 0U) << p << " " << c;
      for (int bit = 0; bit < 40; ++bit) {
        uint64_t other = (uint64_t{p} << 8 | b) ^ uint64_t { 1 } << bit;
        substr_index::cache_place o = index_cache_place(1, static_cast<uint32_t>(other >> 8),
                                                        static_cast<unsigned char>(other));
        ASSERT_TRUE(o.slot != at.slot || o.mark != at.mark) << p << " " << c << " bit " << bit;
      }
    }
  }
}

TEST(SubstrIndex, ALookupTakesAListEdgeFromItsHintThenTheCache) {
  // A hint or a slot planted by hand with a target the edge does not
  // have: the step a lookup takes answers with it, so the steps compared
  // above do go through both, while the step from the edges alone does
  // not.
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  x.cache.mult = 0x9E3779B97F4A7C15U;
  for (char c : std::string("abcdefgh")) {
    std::string s = std::string("xy") + c;
    ASSERT_TRUE(index_add(&x, bytes_of(s), s.size()));
  }
  // "xy" now has eight edges: a list.
  uint32_t xy = index_step_plain(&x, index_step_plain(&x, 0, 'x'), 'y');
  ASSERT_NE(xy, substr_index::kNone);
  substr_index::state& s = x.states[xy];
  ASSERT_TRUE(is_list(s.block_class));
  uint32_t real = index_step_plain(&x, xy, 'e');
  ASSERT_NE(real, substr_index::kNone);
  EXPECT_EQ(index_step(&x, xy, 'e'), real);  // fills the slot and the hint
  EXPECT_EQ(hint_byte(s), 'e');
  EXPECT_EQ(hint_target(s), real);
  hint_target(s) = 54321;
  EXPECT_EQ(index_step(&x, xy, 'e'), 54321U);
  EXPECT_EQ(index_step_plain(&x, xy, 'e'), real);
  // Another edge taken moves the hint: the slot answers for 'e' then.
  EXPECT_EQ(index_step(&x, xy, 'f'), index_step_plain(&x, xy, 'f'));
  EXPECT_EQ(hint_byte(s), 'f');
  substr_index::cache_place at = index_cache_place(x.cache.mult, xy, 'e');
  EXPECT_EQ(x.cache.slots[at.slot], uint64_t{at.mark} << 32 | real);
  x.cache.slots[at.slot] = uint64_t{at.mark} << 32 | 12345;
  EXPECT_EQ(index_step(&x, xy, 'e'), 12345U);
  EXPECT_EQ(index_step_plain(&x, xy, 'e'), real);
  index_free(&x);
}

// Four-byte strings whose keys all have the same home slot in every
// table of up to 4096 slots (the tests' tables stay smaller): the worst
// the table's hash can be given.
std::vector<std::string> colliding_quads(size_t n) {
  std::vector<std::string> out;
  for (uint32_t key = 0; out.size() < n; ++key) {
    if (quad_home(key, 4095) == 0) {
      std::string s(4, '\0');
      memcpy(s.data(), &key, 4);
      out.push_back(s);
    }
  }
  return out;
}

TEST(QuadTable, CollidingKeysCostAtMostTheProbeBound) {
  const std::vector<std::string> keys = colliding_quads(3000);
  quad_table t;
  for (size_t k = 0; k + 1 < keys.size(); ++k) {
    ASSERT_TRUE(quad_put(&t, quad_key(bytes_of(keys[k])), static_cast<uint32_t>(k)));
  }
  EXPECT_TRUE(t.any_dropped);
  size_t held = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    size_t probes = 0;
    uint32_t got = quad_find(&t, quad_key(bytes_of(keys[k])), &probes);
    EXPECT_LE(probes, kQuadProbes) << k;
    // A key is found with its own state, or the table says it cannot
    // tell; it never says "in no name" once a key was dropped.
    if (got != kQuadUnknown) {
      EXPECT_EQ(got, k) << k;
      held++;
    }
  }
  EXPECT_EQ(held, kQuadProbes);
  quad_free(&t);
}

// n keys whose home in a table of 2^bits slots is `home`.
std::vector<uint32_t> keys_at(size_t home, int n, unsigned bits = 11) {
  std::vector<uint32_t> keys;
  for (uint32_t key = 0; keys.size() < static_cast<size_t>(n); ++key) {
    if (quad_home(key, (size_t{1} << bits) - 1) == home) {
      keys.push_back(key);
    }
  }
  return keys;
}

TEST(QuadTable, AKeyDroppedWhileGrowingIsNeverSaidToBeInNoName) {
  // In 1024 slots, x (home 1023) sits at 1023, y (home 1023) wraps to 0,
  // and 15 keys of home 0 fill 1 to 15; fillers make the table grow.  Put
  // back in slot order in 2048 slots, y and the 15 take 2047 and 0 to 14,
  // so x, put back last, finds its 16 slots taken and is dropped.
  quad_table t;
  std::vector<uint32_t> keys = keys_at(2047, 2);
  for (uint32_t key : keys_at(0, 15)) {
    keys.push_back(key);
  }
  for (size_t home = 64; keys.size() < 600; home += 1) {
    keys.push_back(keys_at(home, 1)[0]);
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    ASSERT_TRUE(quad_put(&t, keys[k], static_cast<uint32_t>(k)));
  }
  ASSERT_EQ(t.mask, 2047U);
  EXPECT_TRUE(t.any_dropped);
  EXPECT_EQ(quad_find(&t, keys[0]), kQuadUnknown);
  for (size_t k = 1; k < keys.size(); ++k) {
    EXPECT_EQ(quad_find(&t, keys[k]), k) << k;
  }
  quad_free(&t);
}

TEST(QuadTable, KeysDroppedBeforeItGrowsAreNeverSaidToBeInNoName) {
  // 40 keys of home 1023 in 1024 slots, 24 of them dropped; as the table
  // grows to 4096 slots their homes spread over 1023 + 1024 * i, and each
  // must still be found or left to the walk.
  const std::vector<uint32_t> keys = keys_at(1023, 40, 10);
  quad_table t;
  for (size_t k = 0; k < keys.size(); ++k) {
    ASSERT_TRUE(quad_put(&t, keys[k], static_cast<uint32_t>(k)));
  }
  std::mt19937 rng(3);
  for (uint32_t filler = 0; t.mask < 4095; ++filler) {
    ASSERT_TRUE(quad_put(&t, static_cast<uint32_t>(rng()) | 1U << 31, 100000 + filler));
  }
  size_t held = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    uint32_t got = quad_find(&t, keys[k]);
    EXPECT_TRUE(got == k || got == kQuadUnknown) << k << ": " << got;
    held += got == k ? 1 : 0;
  }
  EXPECT_GE(held, kQuadProbes);
  quad_free(&t);
}

TEST(QuadTable, CountsItsSlotsAndGrowsOnlyWhenFull) {
  // A table that grew keeps its count of taken slots right, so that it
  // grows at half full, not sooner; and it answers "in no name" for a key
  // it never held, whose home has no dropped key.
  std::mt19937 rng(7);
  quad_table t;
  std::vector<uint32_t> keys;
  for (int k = 0; k < 100000; ++k) {
    keys.push_back(static_cast<uint32_t>(rng()));
    ASSERT_TRUE(quad_put(&t, keys.back(), static_cast<uint32_t>(k)));
  }
  size_t taken = 0;
  for (size_t k = 0; k <= t.mask; ++k) {
    taken += t.slots[k] != quad_table::kEmpty ? 1 : 0;
  }
  EXPECT_EQ(t.used, taken);
  EXPECT_LE(2 * taken, t.mask + 1);
  EXPECT_GT(4 * taken, t.mask + 1);
  // Keys it never held: "in no name", or at a home where one was
  // dropped, "cannot tell"; random keys leave few such homes.
  std::sort(keys.begin(), keys.end());
  size_t unknown = 0;
  for (uint32_t absent = 0; absent < 10000; ++absent) {
    if (!std::binary_search(keys.begin(), keys.end(), absent)) {
      uint32_t got = quad_find(&t, absent);
      EXPECT_TRUE(got == substr_index::kNone || got == kQuadUnknown) << absent;
      unknown += got == kQuadUnknown ? 1 : 0;
    }
  }
  EXPECT_LT(unknown, 100U);
  quad_free(&t);
}

TEST(SubstrIndex, NamesCraftedToCollideAreStillFound) {
  // Names that all share one home slot fill its probe window; the rest
  // are left out of the table, and looking them up walks instead.
  const std::vector<std::string> names = colliding_quads(2000);
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  std::vector<std::string> added;
  for (size_t k = 0; k < names.size(); k += 2) {
    ASSERT_TRUE(index_add(&x, bytes_of(names[k]), 4));
    added.push_back(names[k]);
  }
  ASSERT_TRUE(x.quads.any_dropped);
  for (const auto& probe : names) {
    for (size_t len : {size_t{4}, size_t{3}}) {
      std::string piece = probe.substr(0, len);
      ASSERT_EQ(index_contains(&x, bytes_of(piece), len), inside_some(added, piece))
          << "probe of " << len << " bytes";
    }
    std::string longer = probe + probe.substr(0, 1);
    ASSERT_EQ(index_contains(&x, bytes_of(longer), 5), inside_some(added, longer));
    // Three bytes of a name, then one that is not: the table cannot tell,
    // and the walk must say no.
    std::string near = probe;
    near[3] = static_cast<char>(near[3] ^ 1);
    ASSERT_EQ(index_contains(&x, bytes_of(near), 4), inside_some(added, near));
  }
  index_free(&x);
}

TEST(SubstrIndex, TheAddThatRunsOutOfMemoryReportsIt) {
  // One growth refused at a time, wherever it falls: a new state, the copy
  // that a split makes, a block, a table of four-byte pieces.  The add
  // during which it was refused must say so, however the adds after it
  // would fare; every add before it keeps its string findable.
  for (unsigned seed = 0; seed < 4; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    names.reserve(400);
    for (int k = 0; k < 400; ++k) {
      names.push_back(random_string(rng, seed % 2 == 0 ? "ab" : "abcdefgh", 60));
    }
    long refusals = 0;
    for (long nth = 0; nth == 0 || refused_one; ++nth) {
      substr_index x;
      ASSERT_TRUE(index_init(&x));
      grows_until_refusal = nth;
      refused_one = false;
      for (size_t k = 0; k < names.size(); ++k) {
        bool added = index_add(&x, bytes_of(names[k]), names[k].size());
        if (refused_one) {
          EXPECT_FALSE(added) << "seed " << seed << ", growth " << nth << ", name " << k;
          ++refusals;
          break;
        }
        ASSERT_TRUE(added) << "seed " << seed << ", growth " << nth << ", name " << k;
        ASSERT_TRUE(index_contains(&x, bytes_of(names[k]), names[k].size()));
      }
      grows_until_refusal = -1;
      index_free(&x);
    }
    EXPECT_GT(refusals, 10) << "the growths do not go through the wrapper";
  }
}

TEST(SubstrIndex, TheListsEndAt32GiB) {
  if (sizeof(size_t) < 8) {
    GTEST_SKIP() << "a 32-bit address space runs out long before the lists' end";
  }
  // The lists' pool started 4 units short of its end (2^32 - 2 units of 8
  // bytes): the first list, of 8 units, does not fit, and the add fails
  // without asking for the memory (a list numbered past the end would
  // wrap).
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  x.lists.used = substr_index::kNone - 1 - 4;
  largest_growth = 0;
  bool added = true;
  for (const char* s : {"xa", "xb", "xc", "xd"}) {
    added = added && index_add(&x, reinterpret_cast<const unsigned char*>(s), 2);
  }
  EXPECT_FALSE(added) << "a fourth edge out of x needs a list";
  EXPECT_LT(largest_growth, size_t{1} << 30);
  x.lists.used = 0;
  index_free(&x);
}

// An index with states of every kind: inline ones, lists of both sizes
// (one hinted and cached by a lookup), tables, pairs and four-byte pieces;
// *taken gets its strings (the index takes each).
void index_of_every_kind(substr_index* x, std::vector<std::string>* taken = nullptr) {
  ASSERT_TRUE(index_init(x));
  std::vector<std::string> names = {"abcd", "abce", "xyzw"};
  for (char c : std::string("0123456789ABCDEFGHIJ")) {
    names.push_back(std::string("qr") + c);  // "qr": a list of 20
    names.push_back(std::string("mn") + c + "z");
  }
  for (int c = 0; c < 40; ++c) {
    names.push_back(std::string("tt") + static_cast<char>('0' + c));  // "tt": a table
  }
  for (const std::string& n : names) {
    ASSERT_TRUE(index_add(x, bytes_of(n), n.size()));
  }
  ASSERT_TRUE(index_contains(x, bytes_of("qr5"), 3));
  ASSERT_EQ(index_check(x), "");
  if (taken != nullptr) {
    *taken = names;
  }
}

// The first state of x that `kind` accepts.
uint32_t first_state(const substr_index& x,
                     const std::function<bool(const substr_index::state&)>& kind) {
  for (uint32_t p = 1; p < x.nstates; ++p) {
    if (kind(x.states[p])) {
      return p;
    }
  }
  ADD_FAILURE() << "no such state";
  return 0;
}

bool two_inline(const substr_index::state& s) {
  return s.block_class == substr_index::kInlineEdges && s.to[1] != substr_index::kNone;
}
bool hinted_list(const substr_index::state& s) {
  return s.block_class == substr_index::kLongList && hint_target(s) != substr_index::kNone;
}

TEST(IndexCheck, TellsEachRuleBroken) {
  struct breakage {
    const char* rule;  // a piece of what index_check must then say
    std::function<void(substr_index*)> apply;
  };
  const breakage cases[] = {
      {"root", [](substr_index* x) { x->shapes[0].link = 0; }},
      {"filled from the front",
       [](substr_index* x) { x->states[first_state(*x, two_inline)].to[0] = substr_index::kNone; }},
      {"inline edges have distinct bytes",
       [](substr_index* x) {
         substr_index::state& s = x->states[first_state(*x, two_inline)];
         s.c[1] = s.c[0];
       }},
      {"block_class is a block_kind",
       [](substr_index* x) {
         x->states[first_state(*x, hinted_list)].block_class =
             static_cast<substr_index::block_kind>(4);
       }},
      {"inside its pool",
       [](substr_index* x) {
         block_place(x->states[first_state(*x, hinted_list)]) =
             static_cast<uint32_t>(x->lists.used);
       }},
      {"fits its class",
       [](substr_index* x) { list_count(x->states[first_state(*x, hinted_list)]) = 9; }},
      {"hint", [](substr_index* x) { hint_target(x->states[first_state(*x, hinted_list)]) = 1; }},
      {"suffix link",
       [](substr_index* x) {
         uint32_t p = first_state(*x, hinted_list);
         x->shapes[p].link = p;
       }},
      {"edge leads to a state of longer strings",
       [](substr_index* x) {
         uint32_t p = first_state(*x, hinted_list);
         x->shapes[index_step_plain(x, p, '5')].len = x->shapes[p].len;
       }},
      {"cache slot",
       [](substr_index* x) {
         uint32_t p = first_state(*x, hinted_list);
         substr_index::cache_place at = index_cache_place(x->cache.mult, p, '5');
         x->cache.slots[at.slot] = uint64_t{at.mark} << 32 | 1;
       }},
      {"multiplier is odd", [](substr_index* x) { x->cache.mult += 1; }},
      {"pairs", [](substr_index* x) { x->pairs[size_t{'a'} << 8 | 'b'] = 1; }},
      {"four-byte table holds",
       [](substr_index* x) {
         for (size_t k = 0; k <= x->quads.mask; ++k) {
           if (x->quads.slots[k] != quad_table::kEmpty) {
             x->quads.slots[k] ^= 1;
             return;
           }
         }
       }},
      {"every four-byte piece",
       [](substr_index* x) {
         for (size_t k = 0; k <= x->quads.mask; ++k) {
           x->quads.slots[k] = quad_table::kEmpty;
         }
       }},
  };
  for (const breakage& b : cases) {
    substr_index x;
    index_of_every_kind(&x);
    b.apply(&x);
    std::string why = index_check(&x);
    EXPECT_NE(why.find(b.rule), std::string::npos) << b.rule << ": said '" << why << "'";
    index_free(&x);
  }
}

// A state with no edges whose link is not the root.
bool leaf_off_the_root(const substr_index& x, uint32_t p) {
  return x.states[p].block_class == substr_index::kInlineEdges &&
         x.states[p].to[0] == substr_index::kNone && x.shapes[p].link != 0;
}

TEST(IndexCheckClasses, TellsEachRuleBrokenThatIndexCheckCannotSee) {
  // Lengths and links that keep every rule index_check holds (a link to a
  // shorter state, edges to longer ones, the shortcuts) and still break
  // the classes.
  struct breakage {
    const char* rule;
    std::function<void(substr_index*)> apply;
  };
  const breakage cases[] = {
      {"one piece of each length",
       [](substr_index* x) {
         for (uint32_t p = 1; p < x->nstates; ++p) {
           if (leaf_off_the_root(*x, p)) {
             x->shapes[p].len++;
             return;
           }
         }
         ADD_FAILURE() << "no such state";
       }},
      {"suffix link leads to the class",
       [](substr_index* x) {
         // Another state as long as p's link.
         for (uint32_t p = 1; p < x->nstates; ++p) {
           uint32_t link = x->shapes[p].link;
           for (uint32_t q = 1; q < x->nstates && leaf_off_the_root(*x, p); ++q) {
             if (q != link && x->shapes[q].len == x->shapes[link].len) {
               x->shapes[p].link = q;
               return;
             }
           }
         }
         ADD_FAILURE() << "no such state";
       }},
  };
  for (const breakage& b : cases) {
    substr_index x;
    std::vector<std::string> taken;
    index_of_every_kind(&x, &taken);
    ASSERT_EQ(index_check_classes(&x, taken), "");
    b.apply(&x);
    ASSERT_EQ(index_check(&x), "") << b.rule;
    std::string why = index_check_classes(&x, taken);
    EXPECT_NE(why.find(b.rule), std::string::npos) << b.rule << ": said '" << why << "'";
    index_free(&x);
  }
}

TEST(SubstrIndex, ANameLongerThanTheIndexCanHoldIsRefusedNotAdded) {
  // Past 2^32 - 2 bytes a name has more pieces than states can be
  // numbered.  The lookup that comes first stops at the first two bytes,
  // which no name holds, so the rest of the buffer is never read.
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  ASSERT_TRUE(index_add(&x, bytes_of("ab"), 2));
  const size_t past = size_t{substr_index::kNone};  // 2^32 - 1 bytes
  EXPECT_FALSE(index_add(&x, bytes_of("zz"), past));
  EXPECT_EQ(index_check(&x), "");
  EXPECT_FALSE(index_contains(&x, bytes_of("zz"), 2));
  EXPECT_TRUE(index_contains(&x, bytes_of("ab"), 2));
  index_free(&x);
}

TEST(SubstrIndex, EmptyIndexHoldsNothing) {
  substr_index x;
  ASSERT_TRUE(index_init(&x));
  EXPECT_FALSE(index_contains(&x, bytes_of("a"), 1));
  // Adding nothing leaves it empty, and reads nothing.
  EXPECT_TRUE(index_add(&x, nullptr, 0));
  EXPECT_FALSE(index_contains(&x, bytes_of("a"), 1));
  index_free(&x);
}

}  // namespace
