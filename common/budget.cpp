// The memory budget of mem.h: one ledger for the whole process, on every
// system.  Not for threads: each program runs one job on one thread.
#include <cstdint>

#include "mem.h"

namespace {

// What the process needs besides what is charged: its code (some 3 MiB
// resident), stack and I/O buffers, and the kernel's page tables for the
// charged memory (an eight-byte entry per 4 KiB page, a 512th), with room
// to spare for the other processes that take memory while a job runs.
// Kept from what the machine and the control group can give; a resource
// limit is the process's own, and the kernel refuses past it cleanly, so
// it needs none.
constexpr size_t kMarginFixed = size_t{8} << 20;
constexpr size_t kMarginShare = 64;  // and a 64th of what is there

size_t after_margin(size_t room) {
  if (room == SIZE_MAX) {
    return SIZE_MAX;
  }
  size_t margin = kMarginFixed + room / kMarginShare;
  return room > margin ? room - margin : 0;
}

size_t read_budget() {
  memory_room room = system_memory_room();
  size_t shared = after_margin(room.shared);
  return shared < room.own ? shared : room.own;
}

size_t taken = 0;
size_t budget = 0;
bool budget_read = false;

}  // namespace

// A plain flag, not a function's static: that would need the C++
// library's guard for threads, which the programs otherwise never link.
size_t budget_total() {
  if (!budget_read) {
    budget = read_budget();
    budget_read = true;
  }
  return budget;
}

bool budget_take(size_t bytes) {
  size_t total = budget_total();
  if (bytes > total || taken > total - bytes) {
    return false;
  }
  taken += bytes;
  return true;
}

void budget_give(size_t bytes) { taken -= bytes; }

size_t budget_taken() { return taken; }
