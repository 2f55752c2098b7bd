// Writing decimal numbers as printf's "%d " does, fast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io.h"

// The most bytes write_ints puts in place for one number: a sign, 10
// digits and the space after them.
constexpr size_t kFormattedMax = 12;

// Writes the n values at list to w, each in decimal followed by one space,
// and flushes w; false on a write error.  w's buffer must hold at least
// kFormattedMax bytes.
bool write_ints(writer* w, const int32_t* list, size_t n);
