#include "quad_table.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kFirstSlots = 1024;

void mark(uint64_t* bits, size_t k) { bits[k / 64] |= uint64_t{1} << (k % 64); }

// Puts key -> p into its first free slot within the bound, or over its
// own entry; otherwise drops it and marks its home.
void place(quad_table* t, uint32_t key, uint32_t p) {
  size_t home = quad_home(key, t->mask);
  for (size_t probe = 0, k = home; probe < kQuadProbes; ++probe, k = (k + 1) & t->mask) {
    uint64_t e = t->slots[k];
    if (e == quad_table::kEmpty || e >> 32 == key) {
      t->used += e == quad_table::kEmpty ? 1 : 0;
      t->slots[k] = uint64_t{key} << 32 | p;
      return;
    }
  }
  mark(t->dropped, home);
  t->any_dropped = true;
}

// The marks of the table, half the size of `bits`, carried over: a key
// dropped at home k there has its home at k or at k plus the old size in
// the larger table.
void carry_marks(const quad_table* t, uint64_t* bits) {
  size_t old_slots = t->mask + 1;
  for (size_t k = 0; k < old_slots; ++k) {
    if (quad_marked(t->dropped, k)) {
      mark(bits, k);
      mark(bits, k + old_slots);
    }
  }
}

// Empties the table's slots, then puts the entries of the old slots back.
void put_back(quad_table* t, const uint64_t* old, size_t old_slots) {
  std::fill(t->slots, t->slots + t->mask + 1, quad_table::kEmpty);
  t->used = 0;
  for (size_t k = 0; k < old_slots; ++k) {
    if (old[k] != quad_table::kEmpty) {
      place(t, static_cast<uint32_t>(old[k] >> 32), static_cast<uint32_t>(old[k]));
    }
  }
}

// Makes the table twice as large (or gives it its first slots), putting
// every entry back (each within the bound, so linear in the slots); false
// when memory runs out (the table is unchanged).
bool grow(quad_table* t) {
  size_t slots = t->mask == 0 ? kFirstSlots : (t->mask + 1) * 2;
  region fresh;
  region marks;
  if (slots > SIZE_MAX / 4 / sizeof(uint64_t) || !region_grow(&fresh, slots * sizeof(uint64_t)) ||
      !region_grow(&marks, slots / 8)) {
    region_free(&fresh);
    return false;
  }
  auto* bits = static_cast<uint64_t*>(marks.p);  // zero, as fresh memory is
  if (t->any_dropped) {
    carry_marks(t, bits);
  }
  const uint64_t* old = t->slots;
  size_t old_slots = old == nullptr ? 0 : t->mask + 1;
  t->slots = static_cast<uint64_t*>(fresh.p);
  t->dropped = bits;
  t->mask = slots - 1;
  put_back(t, old, old_slots);
  region_free(&t->mem);
  region_free(&t->dropped_mem);
  t->mem = fresh;
  t->dropped_mem = marks;
  return true;
}

}  // namespace

bool quad_put(quad_table* t, uint32_t key, uint32_t p) {
  if ((t->used + 1) * 2 > t->mask + 1 && !grow(t)) {
    return false;
  }
  place(t, key, p);
  return true;
}

void quad_free(quad_table* t) {
  region_free(&t->mem);
  region_free(&t->dropped_mem);
  *t = quad_table{};
}
