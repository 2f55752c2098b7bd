// Growable arrays on the heap and straight from the kernel.
//
// Why memory is handled with such care here (page faults): on virtual
// machines a first touch of a 4 KiB page costs some 10-15 us, more than
// the work either program does on the page, while a 2 MiB huge page's
// fault costs little more than clearing it.  So large arrays are offered
// huge pages, grow by remapping rather than by copying into fresh pages,
// and the sort's scratch areas are served from pages touched once.  The
// other files name this reason rather than repeat it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The page size the code plans with: the smallest page of every system it
// builds for.  Where pages are larger the kernel rounds mappings up, and a
// loop that touches one byte every kPageSize bytes only touches some pages
// more than once.
constexpr size_t kPageSize = 4096;

// Resizes the malloc'd array *p to exactly n elements of T, recording n in
// *cap.  Returns false, leaving both untouched, when the heap says no or
// the size in bytes cannot be represented.  T must be trivially copyable.
template <typename T>
bool resize_array(T** p, size_t* cap, size_t n) {
  if (n > SIZE_MAX / sizeof(T)) {
    return false;
  }
  void* q = realloc(*p, n * sizeof(T));
  if (q == nullptr) {
    return false;
  }
  *p = static_cast<T*>(q);
  *cap = n;
  return true;
}

// The huge page size the code plans with (x86-64 and most others).
constexpr size_t kHugePageSize = size_t{2} << 20;

// Advises the kernel to back the whole huge pages inside [p, p + n) with
// huge pages (see page faults, above).  Only a hint: nothing changes if
// the kernel declines.  Advice on part of a mapping splits it in the kernel's books,
// so a mapping that is later remapped whole must not be advised this way.
void advise_huge_pages(void* p, size_t n);

// A region of anonymous memory mapped straight from the kernel, for arrays
// that grow by doubling: growing remaps the pages instead of copying them
// (on Linux), or commits more of the address space reserved for it (on
// Windows); elsewhere, and when the system refuses, it copies.
struct region {
  void* p = nullptr;
  size_t bytes = 0;     // mapped (committed), a whole number of pages
  size_t reserved = 0;  // Windows: the address space held for it, from p on
  // What of it is charged to the memory budget (below), from p on: what the
  // caller may use.  The rest (Linux) is mapped ahead of need, costs
  // nothing until touched, and is charged by region_use before it is used.
  size_t charged = 0;
};

// Makes r hold at least `need` bytes, keeping its contents (new bytes are
// zero), and charges them to the memory budget; with `room` past need, it
// maps that much (so that a growing array need not move again soon) but
// charges only need.  The region may move.  Returns false, leaving r as
// it was, when the budget or the system has no memory (or address space)
// to give, or when the size is over SIZE_MAX / 4: no system maps a
// quarter of its address space in one piece, and the cap lets callers
// double a region's size, or add a block to it, without their arithmetic
// wrapping.
bool region_grow(region* r, size_t need, size_t room = 0);

// Charges the first `used` bytes of r (at most r->bytes) before they are
// used; false, charging nothing, when the budget has no more to give.
// Inline for the arrays that call it at every element they add: only a
// step past what is charged (some 64 KiB) asks the budget.
bool region_charge(region* r, size_t used);
inline bool region_use(region* r, size_t used) {
  return used <= r->charged || region_charge(r, used);
}

// The size region_grow gives a region that must hold `need` bytes: whole
// pages, and whole huge pages from a huge page up (see mem_posix.cpp); 0
// when `need` is past the cap above.  Shared by each system's region_grow.
inline size_t region_bytes_for(size_t need) {
  if (need > SIZE_MAX / 4) {
    return 0;
  }
  size_t unit = need >= kHugePageSize ? kHugePageSize : kPageSize;
  return (need + unit - 1) / unit * unit;
}
// Unmaps r, gives its charge back and leaves it empty.
void region_free(region* r);

// Each system's side of a region (mem_posix.cpp, mem_windows.cpp), which
// region.cpp charges: r made to hold `bytes`, a size region_bytes_for
// gave and more than it has, with room for `room` bytes (at least bytes)
// ahead, keeping its first r->charged bytes (the rest need not be kept);
// false, with r as it was, when the system has no memory to give.  Linux
// maps the room too (its pages cost nothing until touched, so r->bytes
// becomes room); Windows commits bytes only, as a commit counts against
// its commit limit touched or not, and reserves the room.  And r unmapped.
bool region_map(region* r, size_t bytes, size_t room);
void region_unmap(region* r);

// The memory budget: what the system can give this process, read once,
// when it is first asked, so that a job larger than that fails with its
// message instead of being ended by the kernel's out-of-memory killer
// (Linux hands out pages only as they are touched, so growing a region
// succeeds long after the memory behind it has run out).  Regions, the
// byte buffers of io.h and numsort's scratch areas are charged to it; the
// margin it keeps (see budget.cpp) covers the rest of the process.

// Charges bytes to the budget; false, charging nothing, when that would
// pass it.
bool budget_take(size_t bytes);
// Gives back bytes that budget_take charged.
void budget_give(size_t bytes);
// What is charged now.
size_t budget_taken();
// The budget itself, in bytes (SIZE_MAX when the system sets no bound).
size_t budget_total();

// What the system can give this process beyond what it holds now, in
// bytes, before any margin: SIZE_MAX where it sets no bound, or where it
// cannot tell.  Each system's file has its own (budget_posix.cpp reads
// Linux's figures: the memory available, free swap, the control group's
// limit; and the resource limits); budget.cpp asks it once.
struct memory_room {
  size_t shared;  // what the machine and the control group can give
  size_t own;     // what this process's own limits (RLIMIT_AS, RLIMIT_DATA) leave
};
memory_room system_memory_room();
