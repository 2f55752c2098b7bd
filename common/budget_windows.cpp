// The Windows side of the memory budget (mem.h).  Windows commits a
// region's pages only against its commit limit (memory and page file),
// and refuses a commit past it, which region_grow takes as no memory: a
// job cannot outgrow the system unnoticed, so the budget sets no bound of
// its own.
#include "mem.h"

memory_room system_memory_room() { return {.shared = SIZE_MAX, .own = SIZE_MAX}; }
