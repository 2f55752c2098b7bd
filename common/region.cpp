// Regions as every system has them: each system's file maps them
// (region_map, region_unmap), and this one charges what they hold to the
// memory budget.
#include <algorithm>

#include "mem.h"

namespace {

// How far past what it needs region_use charges an array at a time: the
// budget is asked once every so often, not at every element.
constexpr size_t kChargeStep = size_t{64} << 10;

}  // namespace

bool region_charge(region* r, size_t used) {
  if (used > r->bytes) {
    return false;
  }
  // A step ahead; near the budget's end, the bytes needed alone.  (Only
  // called past what is charged, so each is more than that.)
  size_t step = std::max(kChargeStep, r->bytes / 16);
  size_t ahead = std::min(r->bytes, (used + step - 1) / step * step);
  for (size_t want : {ahead, used}) {
    if (budget_take(want - r->charged)) {
      r->charged = want;
      return true;
    }
  }
  return false;
}

bool region_grow(region* r, size_t need, size_t room) {
  if (need <= r->bytes) {
    return region_use(r, need);
  }
  size_t bytes = region_bytes_for(need);
  size_t ahead = region_bytes_for(std::max(need, room));
  if (bytes == 0 || ahead == 0 || !budget_take(bytes - r->charged)) {
    return false;
  }
  if (!region_map(r, bytes, ahead)) {
    budget_give(bytes - r->charged);
    return false;
  }
  r->charged = bytes;
  return true;
}

void region_free(region* r) {
  region_unmap(r);
  budget_give(r->charged);
  *r = region{};
}
