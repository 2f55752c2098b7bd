// Regions grow whatever the kernel's layout, and keep what they hold.
#include "mem.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

void fill(const region& r, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    static_cast<unsigned char*>(r.p)[k] = static_cast<unsigned char>(k * 7 + k / 4096);
  }
}

bool holds(const region& r, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (static_cast<unsigned char*>(r.p)[k] != static_cast<unsigned char>(k * 7 + k / 4096)) {
      return false;
    }
  }
  return true;
}

TEST(Region, ChargesWhatItUsesAndGivesItAllBack) {
  // Room ahead of need costs nothing until it is used: the charge follows
  // the use (a step ahead at most, where the room is mapped ahead), keeps
  // the bytes, and comes back whole.
  const size_t before = budget_taken();
  region r;
  ASSERT_TRUE(region_grow(&r, kMiB, 8 * kMiB));
  EXPECT_EQ(budget_taken() - before, kMiB);
  fill(r, kMiB);
  ASSERT_TRUE(region_grow(&r, 3 * kMiB + 1, 8 * kMiB));
  EXPECT_GT(budget_taken() - before, 3 * kMiB);
  EXPECT_LE(budget_taken() - before, 4 * kMiB);
  EXPECT_EQ(budget_taken() - before, r.charged);
  EXPECT_TRUE(holds(r, kMiB));
  ASSERT_TRUE(region_grow(&r, 9 * kMiB));
  EXPECT_EQ(budget_taken() - before, r.charged);
  EXPECT_GE(r.charged, 9 * kMiB);
  EXPECT_TRUE(holds(r, kMiB));
  region_free(&r);
  EXPECT_EQ(budget_taken(), before);
}

TEST(Region, RefusesSizesPastItsCapAndStaysAsItWas) {
  region r;
  ASSERT_TRUE(region_grow(&r, 1));
  EXPECT_EQ(r.bytes, 4096U);
  EXPECT_FALSE(region_grow(&r, SIZE_MAX / 4 + 1));
  EXPECT_EQ(r.bytes, 4096U);
  region_free(&r);
  EXPECT_EQ(r.p, nullptr);
}

#if defined(_WIN32)
TEST(Region, GrowsInPlaceWithinWhatItReservedAndKeepsItsBytes) {
  region r;
  ASSERT_TRUE(region_grow(&r, kMiB));
  fill(r, kMiB);
  void* first = r.p;
  ASSERT_TRUE(region_grow(&r, 5 * kMiB));
  EXPECT_EQ(r.p, first);
  EXPECT_TRUE(holds(r, kMiB));
  fill(r, 5 * kMiB);
  ASSERT_TRUE(region_grow(&r, 11 * kMiB));
  EXPECT_EQ(r.p, first);
  EXPECT_TRUE(holds(r, 5 * kMiB));
  EXPECT_EQ(static_cast<unsigned char*>(r.p)[11 * kMiB - 1], 0);
  region_free(&r);
}

TEST(Region, MovesWithItsBytesOnceItsReservationIsUsedUp) {
  region r;
  ASSERT_TRUE(region_grow(&r, 3 * kMiB));
  fill(r, 3 * kMiB);
  r.reserved = r.bytes;  // as if the reservation ended where the region does
  ASSERT_TRUE(region_grow(&r, 7 * kMiB));
  EXPECT_TRUE(holds(r, 3 * kMiB));
  EXPECT_GE(r.reserved, r.bytes);
  EXPECT_EQ(static_cast<unsigned char*>(r.p)[7 * kMiB - 1], 0);
  region_free(&r);
}

TEST(Region, FreeGivesEveryPageBack) {
  for (size_t n : {3 * size_t{4096}, 9 * kMiB}) {
    region r;
    ASSERT_TRUE(region_grow(&r, n / 3));
    ASSERT_TRUE(region_grow(&r, n));
    void* p = r.p;
    region_free(&r);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(p, &info, sizeof info), 0U);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << n;
  }
}
#else

// A region of n bytes mapped 1 MiB past a 2 MiB boundary, where the huge
// pages that fit inside it never cover its ends.
region placed_region(size_t n) {
  // Reserve room for the alignment, then map exactly where wanted.
  const size_t room_size = n + 64 * kMiB;
  void* room = mmap(nullptr, room_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(room, MAP_FAILED);
  size_t skip = (2 * kMiB - reinterpret_cast<uintptr_t>(room) % (2 * kMiB)) % (2 * kMiB);
  char* at = static_cast<char*>(room) + skip + kMiB;
  munmap(room, room_size);
  void* p =
      mmap(at, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  EXPECT_EQ(p, at);
  // Its bytes are in use, so charged, as region_grow would have them.
  EXPECT_TRUE(budget_take(n));
  return {.p = p, .bytes = n, .charged = n};
}

TEST(Region, GrowsFromAnUnluckyPlaceAndKeepsItsBytes) {
  region r = placed_region(kMiB);
  fill(r, kMiB);
  // Small to huge page size: the region moves to fresh pages.
  ASSERT_TRUE(region_grow(&r, 5 * kMiB));
  EXPECT_TRUE(holds(r, kMiB));
  fill(r, 5 * kMiB);
  ASSERT_TRUE(region_grow(&r, 11 * kMiB));
  EXPECT_TRUE(holds(r, 5 * kMiB));
  EXPECT_EQ(static_cast<unsigned char*>(r.p)[11 * kMiB - 1], 0);
  region_free(&r);
}

TEST(Region, GrowsWhenTheKernelHoldsItInPieces) {
  // Part of the region with other settings: the kernel keeps it as three
  // mappings, and will not remap the whole of it at once.
  region r = placed_region(6 * kMiB);
  fill(r, 6 * kMiB);
  ASSERT_EQ(madvise(static_cast<char*>(r.p) + kMiB, 2 * kMiB, MADV_HUGEPAGE), 0);
  ASSERT_TRUE(region_grow(&r, 20 * kMiB));
  EXPECT_TRUE(holds(r, 6 * kMiB));
  region_free(&r);
}

// Whether any page of [p, p + n) is still mapped, asked page by page:
// msync fails (ENOMEM) on a range with an unmapped page in it.
bool any_page_mapped(void* p, size_t n) {
  for (size_t at = 0; at < n; at += 4096) {
    if (msync(static_cast<char*>(p) + at, 4096, MS_ASYNC) == 0) {
      return true;
    }
  }
  return false;
}

// Whether msync tells an unmapped page here (qemu-user does not).
bool msync_sees_unmapped_pages() {
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED || munmap(p, 4096) != 0) {
    return false;
  }
  return !any_page_mapped(p, 4096);
}

TEST(Region, FreeGivesEveryPageBack) {
  if (!msync_sees_unmapped_pages()) {
    GTEST_SKIP() << "msync does not tell unmapped pages here";
  }
  // A region on small pages, and one grown past huge page size.
  for (size_t n : {3 * size_t{4096}, 9 * kMiB}) {
    region r;
    ASSERT_TRUE(region_grow(&r, n / 3));
    ASSERT_TRUE(region_grow(&r, n));
    void* p = r.p;
    size_t bytes = r.bytes;
    region_free(&r);
    EXPECT_FALSE(any_page_mapped(p, bytes)) << n;
  }
}

#endif

}  // namespace
