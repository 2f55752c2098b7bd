#include "mem.h"

#include <sys/mman.h>

#include <cstring>

#include "platform.h"

namespace {

// Regions from this size up are offered huge pages: they are filled once
// and then read at random.
constexpr size_t kHugeRegion = size_t{4} << 20;

void* map_fresh(size_t bytes) {
  void* q = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return q == MAP_FAILED ? nullptr : q;
}

// The r->bytes bytes of r moved into a mapping of `bytes` bytes (more),
// or null, with r as it was, when the system has no memory to give.
void* remap(const region* r, size_t bytes) {
#if defined(HAVE_MREMAP)
  if (void* moved = mremap(r->p, r->bytes, bytes, MREMAP_MAYMOVE); moved != MAP_FAILED) {
    return moved;
  }
#endif
  // The kernel refuses to remap a range that has come to span several of
  // its mappings (EFAULT), among other reasons, and other systems have no
  // mremap; a copy into a fresh mapping works whatever the layout, and
  // fails only for want of memory.
  void* q = map_fresh(bytes);
  if (q != nullptr) {
    memcpy(q, r->p, r->bytes);
    (void)munmap(r->p, r->bytes);
  }
  return q;
}

}  // namespace

void advise_huge_pages(void* p, size_t n) {
#if defined(HAVE_HUGE_PAGE_ADVICE)
  const size_t huge = size_t{2} << 20;
  auto* start = static_cast<char*>(p);
  size_t skip = (huge - reinterpret_cast<uintptr_t>(start) % huge) % huge;
  if (n > skip && n - skip >= huge) {
    // A failure only means ordinary pages.
    (void)madvise(start + skip, (n - skip) / huge * huge, MADV_HUGEPAGE);
  }
#else
  (void)p, (void)n;
#endif
}

bool region_grow(region* r, size_t need) {
  if (need <= r->bytes) {
    return true;
  }
  if (need > SIZE_MAX / 4) {
    return false;
  }
  size_t bytes = (need + kPageSize - 1) / kPageSize * kPageSize;
  void* q = r->p == nullptr ? map_fresh(bytes) : remap(r, bytes);
  if (q == nullptr) {
    return false;
  }
#if defined(HAVE_HUGE_PAGE_ADVICE)
  if (bytes >= kHugeRegion) {
    // Advice on the whole mapping, which the kernel then keeps in one
    // piece; the huge pages go where whole ones fit.  A failure only
    // means ordinary pages.
    (void)madvise(q, bytes, MADV_HUGEPAGE);
  }
#endif
  r->p = q;
  r->bytes = bytes;
  return true;
}

void region_free(region* r) {
  if (r->p != nullptr) {
    (void)munmap(r->p, r->bytes);
  }
  *r = region{};
}
