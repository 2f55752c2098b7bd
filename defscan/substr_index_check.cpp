#include "substr_index_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "substr_index_edges.h"

namespace {

using state = substr_index::state;
using block_kind = substr_index::block_kind;
constexpr uint32_t kNone = substr_index::kNone;

std::string at(const char* rule, uint32_t p) {
  return std::string(rule) + " (state " + std::to_string(p) + ")";
}

// The edges of p, from its storage alone, by byte (kNone for none), and
// how many there are.
size_t edges_of(const substr_index* x, uint32_t p, uint32_t to[256]) {
  size_t n = 0;
  for (unsigned c = 0; c < 256; ++c) {
    to[c] = index_step_plain(x, p, static_cast<unsigned char>(c));
    n += to[c] != kNone ? 1 : 0;
  }
  return n;
}

// Inline slots filled from the front, with as many distinct bytes.
std::string check_inline(const state& s, uint32_t p, size_t edges) {
  int filled = 0;
  while (filled < substr_index::kInline && s.to[filled] != kNone) {
    ++filled;
  }
  for (int k = filled; k < substr_index::kInline; ++k) {
    if (s.to[k] != kNone) {
      return at("inline slots are filled from the front", p);
    }
  }
  return static_cast<size_t>(filled) == edges ? "" : at("inline edges have distinct bytes", p);
}

// The kind of block that n edges fill: the first, in the order states
// move up through them, that holds n.
block_kind kind_for(uint32_t n) {
  block_kind k = substr_index::kInlineEdges;
  while (k != substr_index::kTableOfEdges && facts_of(k).edges < n) {
    k = facts_of(k).next;
  }
  return k;
}

// A list's count fills its kind, its bytes distinct, its hint current.
std::string check_list(const substr_index* x, uint32_t p, size_t edges) {
  const state& s = x->states[p];
  uint32_t n = list_count(s);
  if (kind_for(n) != s.block_class) {
    return at("a list's count fits its class and no smaller one", p);
  }
  if (n != edges) {
    return at("a list's bytes are distinct", p);
  }
  if (hint_target(s) != kNone && index_step_plain(x, p, hint_byte(s)) != hint_target(s)) {
    return at("a list state's hint holds its edge's current target", p);
  }
  return "";
}

bool is_kind(block_kind k) {
  switch (k) {
    case substr_index::kInlineEdges:
    case substr_index::kShortList:
    case substr_index::kLongList:
    case substr_index::kTableOfEdges:
      return true;
  }
  return false;
}

// p's edges are inline or in a block inside its pool: what a walk needs
// to read them at all, so checked for every state before any is walked.
std::string check_block(const substr_index* x, uint32_t p) {
  const state& s = x->states[p];
  if (!is_kind(s.block_class)) {
    return at("block_class is a block_kind", p);
  }
  if (s.block_class == substr_index::kInlineEdges) {
    return "";
  }
  const substr_index::pool& pool =
      s.block_class == substr_index::kTableOfEdges ? x->tables : x->lists;
  if (size_t{block_place(s)} + block_units(s.block_class) > pool.used) {
    return at("a block lies inside its pool", p);
  }
  return "";
}

// How p keeps its edges agrees with what they are.
std::string check_storage(const substr_index* x, uint32_t p, size_t edges) {
  const state& s = x->states[p];
  if (s.block_class == substr_index::kInlineEdges) {
    return check_inline(s, p, edges);
  }
  return is_list(s.block_class) ? check_list(x, p, edges) : "";
}

// Lengths and links as stated, and every edge's target longer than its
// source.
std::string check_shape(const substr_index* x, uint32_t p, const uint32_t to[256]) {
  const substr_index::shape& sh = x->shapes[p];
  if (p != 0 && (sh.link >= x->nstates || x->shapes[sh.link].len >= sh.len)) {
    return at("a suffix link leads to a state of shorter strings", p);
  }
  for (unsigned c = 0; c < 256; ++c) {
    if (to[c] != kNone && (to[c] >= x->nstates || x->shapes[to[c]].len < sh.len + 1)) {
      return at("an edge leads to a state of longer strings", p);
    }
  }
  return "";
}

// Every cache slot that names an edge of p holds that edge's target, and
// names only edges that exist.  (A state that has moved on from a list to
// a table may keep slots that no lookup reads again; split keeps them
// current all the same.)
std::string check_cache(const substr_index* x, uint32_t p, const uint32_t to[256]) {
  for (unsigned c = 0; c < 256; ++c) {
    substr_index::cache_place place =
        index_cache_place(x->cache.mult, p, static_cast<unsigned char>(c));
    uint64_t slot = x->cache.slots[place.slot];
    if (static_cast<uint32_t>(slot >> 32) != place.mark) {
      continue;
    }
    if (to[c] == kNone || static_cast<uint32_t>(slot) != to[c]) {
      return at("a cache slot holds its list edge's current target", p);
    }
  }
  return "";
}

// The state s leads to from the root, walked on the edges alone.
uint32_t walk(const substr_index* x, const unsigned char* s, size_t n) {
  uint32_t p = 0;
  for (size_t k = 0; k < n && p != kNone; ++k) {
    p = index_step_plain(x, p, s[k]);
  }
  return p;
}

// The pairs and the four-byte table agree with the walk: every pair, every
// piece the table holds, and every four-byte piece of the index, which
// the table holds or has marked as dropped.
std::string check_shortcuts(const substr_index* x) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned char s[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
      if (x->pairs[a << 8 | b] != walk(x, s, 2)) {
        return "pairs hold the state two bytes lead to (bytes " + std::to_string(a) + " " +
               std::to_string(b) + ")";
      }
    }
  }
  const quad_table& q = x->quads;
  for (size_t k = 0; q.mask != 0 && k <= q.mask; ++k) {
    uint64_t e = q.slots[k];
    if (e == quad_table::kEmpty) {
      continue;
    }
    auto key = static_cast<uint32_t>(e >> 32);
    unsigned char s[4];
    memcpy(s, &key, sizeof s);
    if (walk(x, s, 4) != static_cast<uint32_t>(e)) {
      return "the four-byte table holds the state its piece leads to (slot " + std::to_string(k) +
             ")";
    }
  }
  return "";
}

// Every four-byte piece of the index is in the four-byte table, or its
// home slot is marked: a depth-first walk of the pieces from the root.
std::string check_pieces(const substr_index* x, uint32_t p, unsigned char* s, size_t depth) {
  if (depth == 4) {
    if (x->quads.mask == 0) {
      return "the four-byte table has slots once a piece of four bytes is in the index";
    }
    uint32_t got = quad_find(&x->quads, quad_key(s));
    return got == p || got == kQuadUnknown
               ? ""
               : at("every four-byte piece is in the table or marked", p);
  }
  for (unsigned c = 0; c < 256; ++c) {
    uint32_t q = index_step_plain(x, p, static_cast<unsigned char>(c));
    if (q == kNone) {
      continue;
    }
    s[depth] = static_cast<unsigned char>(c);
    std::string why = check_pieces(x, q, s, depth + 1);
    if (!why.empty()) {
      return why;
    }
  }
  return "";
}

// The places a piece ends at: (which taken string, the offset after its
// last byte), in order.
using places = std::vector<std::pair<size_t, size_t>>;

// Every piece of the taken strings with the places it ends at.
std::map<std::string, places> pieces_of(const std::vector<std::string>& taken) {
  std::map<std::string, places> pieces;
  for (size_t i = 0; i < taken.size(); ++i) {
    for (size_t end = 1; end <= taken[i].size(); ++end) {
      for (size_t start = 0; start < end; ++start) {
        pieces[taken[i].substr(start, end - start)].emplace_back(i, end);
      }
    }
  }
  return pieces;
}

// What the pieces that lead to one state have in common, gathered.
struct class_seen {
  const places* where = nullptr;  // the first piece's
  size_t pieces = 0;
  size_t shortest = SIZE_MAX;
  std::string longest;
};

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Each piece leads to a state other than the root, which pieces share
// exactly when they end at the same places; seen gets each state's.
std::string gather_classes(const substr_index* x, const std::map<std::string, places>& pieces,
                           std::vector<class_seen>* seen) {
  std::map<places, uint32_t> state_of;
  for (const auto& [piece, where] : pieces) {
    uint32_t p = walk(x, bytes_of(piece), piece.size());
    if (p == kNone || p == 0) {
      return "every piece leads from the root to a state other than the root (a piece of " +
             std::to_string(piece.size()) + " bytes)";
    }
    class_seen& c = (*seen)[p];
    if (c.where != nullptr && *c.where != where) {
      return at("the pieces of a state end at the same places", p);
    }
    if (auto [it, fresh] = state_of.emplace(where, p); !fresh && it->second != p) {
      return at("pieces that end at the same places lead to one state", p);
    }
    c.where = &where;
    c.pieces++;
    c.shortest = std::min(c.shortest, piece.size());
    if (piece.size() > c.longest.size()) {
      c.longest = piece;
    }
  }
  return "";
}

// p has an edge by a byte only where its longest piece goes on with that
// byte (a piece of p's goes on with it exactly when that one does, as
// they end at the same places): so no string but a piece leads anywhere.
std::string check_edges(const substr_index* x, uint32_t p, const std::string& longest,
                        const std::map<std::string, places>& pieces) {
  for (unsigned b = 0; b < 256; ++b) {
    if (index_step_plain(x, p, static_cast<unsigned char>(b)) != kNone &&
        pieces.count(longest + static_cast<char>(b)) == 0) {
      return at("an edge leads on only where a piece does", p);
    }
  }
  return "";
}

// State p (not the root) holds the pieces in c: one of each length from
// len(link) + 1 to len, and its link is the state of the suffix one
// shorter.
std::string check_class(const substr_index* x, uint32_t p, const class_seen& c) {
  if (c.where == nullptr) {
    return at("every state holds a piece", p);
  }
  const substr_index::shape& sh = x->shapes[p];
  size_t below = x->shapes[sh.link].len;
  if (c.longest.size() != sh.len || c.shortest != below + 1 || c.pieces != sh.len - below) {
    return at("a state holds one piece of each length from len(link) + 1 to len", p);
  }
  if (walk(x, bytes_of(c.longest) + sh.len - below, below) != sh.link) {
    return at("a suffix link leads to the class of the longest suffix outside", p);
  }
  return "";
}

}  // namespace

uint32_t index_step(substr_index* x, uint32_t p, unsigned char c) {
  return step(lookup_view_of(x), p, c);
}

uint32_t index_step_plain(const substr_index* x, uint32_t p, unsigned char c) {
  return next_of(x, p, c);
}

substr_index::cache_place index_cache_place(uint64_t mult, uint32_t p, unsigned char c) {
  return place_of(mult, p, c);
}

std::string index_check_classes(const substr_index* x, const std::vector<std::string>& taken) {
  const std::map<std::string, places> pieces = pieces_of(taken);
  std::vector<class_seen> seen(x->nstates);
  if (std::string why = gather_classes(x, pieces, &seen); !why.empty()) {
    return why;
  }
  for (uint32_t p = 0; p < x->nstates; ++p) {
    std::string why = p == 0 ? "" : check_class(x, p, seen[p]);
    if (why.empty()) {
      why = check_edges(x, p, seen[p].longest, pieces);
    }
    if (!why.empty()) {
      return why;
    }
  }
  return "";
}

std::string index_check(const substr_index* x) {
  if (x->nstates == 0 || x->shapes[0].len != 0 || x->shapes[0].link != kNone ||
      x->states[0].block_class != substr_index::kTableOfEdges) {
    return "the root holds the empty string alone, has no link and a table";
  }
  // An even multiplier drops the key's top bits from the product: states
  // 2^(32 - j) apart (j its trailing zeros) would share slots and marks.
  if ((x->cache.mult & 1) == 0) {
    return "the edge cache's multiplier is odd, so that no two keys share a slot and a mark";
  }
  for (uint32_t p = 0; p < x->nstates; ++p) {
    if (std::string why = check_block(x, p); !why.empty()) {
      return why;
    }
  }
  for (uint32_t p = 0; p < x->nstates; ++p) {
    uint32_t to[256];
    size_t edges = edges_of(x, p, to);
    for (const std::string& why :
         {check_storage(x, p, edges), check_shape(x, p, to), check_cache(x, p, to)}) {
      if (!why.empty()) {
        return why;
      }
    }
  }
  std::string why = check_shortcuts(x);
  unsigned char piece[4];
  return why.empty() ? check_pieces(x, 0, piece, 0) : why;
}
