// The Windows side of mem.h: a region is a range of address space
// reserved once, generously, and committed as it grows, so that growing
// neither moves it nor copies it until the reservation is used up.  The
// system's calls go through win:: (windows_calls.h), as in file_windows.cpp.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "mem.h"
#include "windows_calls.h"

namespace {

// The address space a region reserves when it first needs some: a 64-bit
// process has 128 TiB of it, and a reservation costs no memory.  A region
// that outgrows it moves to one four times its size.
constexpr size_t kFirstReservation = sizeof(void*) >= 8 ? size_t{1} << 36 : size_t{1} << 28;

// Reserves `want` bytes of address space, or at least `need` when that
// much cannot be had; null when not even that can.
void* reserve(size_t need, size_t want, size_t* got) {
  for (size_t ask : {want, need}) {
    if (void* p = win::VirtualAlloc(nullptr, ask, MEM_RESERVE, PAGE_READWRITE); p != nullptr) {
      *got = ask;
      return p;
    }
  }
  return nullptr;
}

bool commit(void* p, size_t bytes) {
  return win::VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

}  // namespace

void advise_huge_pages(void* p, size_t n) {
  // Large pages on Windows need a privilege a console user rarely has.
  (void)p, (void)n;
}

bool region_map(region* r, size_t bytes, size_t room) {
  if (bytes <= r->reserved) {
    // Committed pages read as zeros; a failure leaves the region as it was.
    if (!commit(static_cast<char*>(r->p) + r->bytes, bytes - r->bytes)) {
      return false;
    }
    r->bytes = bytes;
    return true;
  }
  size_t want = std::max(kFirstReservation, room <= SIZE_MAX / 4 ? room * 4 : room);
  size_t got = 0;
  void* q = reserve(bytes, want, &got);
  if (q == nullptr || !commit(q, bytes)) {
    if (q != nullptr) {
      (void)win::VirtualFree(q, 0, MEM_RELEASE);
    }
    return false;
  }
  if (r->p != nullptr) {
    memcpy(q, r->p, r->bytes);
    (void)win::VirtualFree(r->p, 0, MEM_RELEASE);
  }
  r->p = q;
  r->bytes = bytes;
  r->reserved = got;
  return true;
}

void region_unmap(region* r) {
  if (r->p != nullptr) {
    (void)win::VirtualFree(r->p, 0, MEM_RELEASE);
  }
}
