#include "quad_table.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kFirstSlots = 1024;

// Puts key -> p into its first free slot within the bound, or over its
// own entry; false when the bound is reached first.
bool place(quad_table* t, uint32_t key, uint32_t p) {
  size_t k = quad_home(key, t->mask);
  for (size_t probe = 0; probe < kQuadProbes; ++probe, k = (k + 1) & t->mask) {
    uint64_t e = t->slots[k];
    if (e == quad_table::kEmpty || e >> 32 == key) {
      t->used += e == quad_table::kEmpty ? 1 : 0;
      t->slots[k] = uint64_t{key} << 32 | p;
      return true;
    }
  }
  return false;
}

// Makes the table twice as large (or gives it its first slots), putting
// every entry back; false when memory runs out (the table is unchanged).
// Each entry is put back within the bound, so growing is linear in the
// slots.
bool grow(quad_table* t) {
  size_t slots = t->mask == 0 ? kFirstSlots : (t->mask + 1) * 2;
  region fresh;
  if (slots > SIZE_MAX / 4 / sizeof(uint64_t) || !region_grow(&fresh, slots * sizeof(uint64_t))) {
    return false;
  }
  const uint64_t* old = t->slots;
  size_t old_slots = old == nullptr ? 0 : t->mask + 1;
  t->slots = static_cast<uint64_t*>(fresh.p);
  std::fill(t->slots, t->slots + slots, quad_table::kEmpty);
  t->mask = slots - 1;
  t->used = 0;
  for (size_t k = 0; k < old_slots; ++k) {
    if (old[k] != quad_table::kEmpty) {
      t->complete &= place(t, static_cast<uint32_t>(old[k] >> 32), static_cast<uint32_t>(old[k]));
    }
  }
  region_free(&t->mem);
  t->mem = fresh;
  return true;
}

}  // namespace

uint32_t quad_key(const unsigned char* s) {
  uint32_t key = 0;
  memcpy(&key, s, sizeof key);
  return key;
}

// A multiplicative hash, as names share most of their bytes.
size_t quad_home(uint32_t key, size_t mask) {
  return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

uint32_t quad_find(const quad_table* t, uint32_t key, size_t* probes) {
  size_t k = quad_home(key, t->mask);
  size_t probe = 0;
  uint32_t found = t->complete ? UINT32_MAX : kQuadUnknown;
  while (probe < kQuadProbes) {
    uint64_t e = t->slots[k];
    ++probe;
    if (e == quad_table::kEmpty) {
      break;
    }
    if (e >> 32 == key) {
      found = static_cast<uint32_t>(e);
      break;
    }
    k = (k + 1) & t->mask;
  }
  if (probes != nullptr) {
    *probes = probe;
  }
  return found;
}

bool quad_put(quad_table* t, uint32_t key, uint32_t p) {
  if ((t->used + 1) * 2 > t->mask + 1 && !grow(t)) {
    return false;
  }
  // A full probe window in a table at most half full: the hash was
  // unlucky, and a larger table spreads the keys again.  Keys crafted to
  // collide follow each other into every size, so the table grows this way
  // only while it is over an eighth full; its memory stays within 64 bytes
  // a held key, and past that a key that does not fit is dropped.
  while (!place(t, key, p)) {
    if (t->used * 8 <= t->mask + 1 || !grow(t)) {
      t->complete = false;
      break;
    }
  }
  return true;
}

void quad_free(quad_table* t) {
  region_free(&t->mem);
  *t = quad_table{};
}
