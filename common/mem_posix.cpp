#include <sys/mman.h>

#include <cstring>

#include "mem.h"
#include "platform.h"

namespace {

// Regions from a huge page up are offered huge pages (see page faults in
// mem.h): they are filled once and then read at random.  They are also
// kept a whole number of huge pages long, which lets the kernel place
// them, and move them when they grow, on huge page boundaries, so that
// every page of them can be huge.
constexpr size_t kHugeRegion = kHugePageSize;

// Asks for huge pages on bytes at p, page-aligned; a failure only means
// ordinary pages.  Nothing where the system takes no such advice.
#if defined(HAVE_HUGE_PAGE_ADVICE)
void advise_huge(void* p, size_t bytes) { (void)madvise(p, bytes, MADV_HUGEPAGE); }
#else
void advise_huge(void* /*p*/, size_t /*bytes*/) {}
#endif

// Advice on the whole mapping, which the kernel then keeps in one piece;
// the huge pages go where whole ones fit.
void advise_region(void* p, size_t bytes) {
  if (bytes >= kHugeRegion) {
    advise_huge(p, bytes);
  }
}

// A fresh mapping, advised before anything touches it.
void* map_fresh(size_t bytes) {
  void* q = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (q == MAP_FAILED) {
    return nullptr;
  }
  advise_region(q, bytes);
  return q;
}

// The bytes of r in use (r->charged) copied into a fresh mapping of
// `bytes` bytes (more), or null, with r as it was, when the system has no
// memory to give.  What lies past them was never used, and copying it
// would only make fresh pages of zeros.
void* copy_to_fresh(const region* r, size_t bytes) {
  // While it is copied the region is held twice: its pages in use are
  // charged again for the new ones the copy touches.
  if (!budget_take(r->charged)) {
    return nullptr;
  }
  void* q = map_fresh(bytes);
  if (q != nullptr) {
    memcpy(q, r->p, r->charged);
    (void)munmap(r->p, r->bytes);
  }
  budget_give(r->charged);
  return q;
}

// The r->bytes bytes of r moved by the kernel into a mapping of `bytes`
// bytes, or null when it will not (or the system has no mremap).
#if defined(HAVE_MREMAP)
void* move_mapping(const region* r, size_t bytes) {
  void* moved = mremap(r->p, r->bytes, bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}
#else
void* move_mapping(const region* /*r*/, size_t /*bytes*/) { return nullptr; }
#endif

// The r->bytes bytes of r moved into a mapping of `bytes` bytes (more),
// or null, with r as it was, when the system has no memory to give.
void* remap(const region* r, size_t bytes) {
  // A region that first reaches huge page size is copied (under 2 MiB), so
  // that none of it stays on the ordinary pages it began on.
  if (r->bytes >= kHugeRegion || bytes < kHugeRegion) {
    if (void* moved = move_mapping(r, bytes); moved != nullptr) {
      advise_region(moved, bytes);  // again: the advice may not reach the new pages
      return moved;
    }
  }
  // The kernel refuses to remap a range that has come to span several of
  // its mappings (EFAULT), among other reasons, and other systems have no
  // mremap; a copy into a fresh mapping works whatever the layout, and
  // fails only for want of memory.
  return copy_to_fresh(r, bytes);
}

}  // namespace

void advise_huge_pages(void* p, size_t n) {
  const size_t huge = kHugePageSize;
  auto* start = static_cast<char*>(p);
  size_t skip = (huge - reinterpret_cast<uintptr_t>(start) % huge) % huge;
  if (n > skip && n - skip >= huge) {
    advise_huge(start + skip, (n - skip) / huge * huge);
  }
}

bool region_map(region* r, size_t /*bytes*/, size_t room) {
  size_t bytes = room;  // the room's pages cost nothing until touched
  void* q = r->p == nullptr ? map_fresh(bytes) : remap(r, bytes);
  if (q == nullptr) {
    return false;
  }
  r->p = q;
  r->bytes = bytes;
  return true;
}

void region_unmap(region* r) {
  if (r->p != nullptr) {
    (void)munmap(r->p, r->bytes);
  }
}
