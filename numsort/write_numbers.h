// Writing decimal numbers as printf's "%d " does, fast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io.h"

// The most bytes format_int stores for one number: a sign, 10 digits and
// the space after them.
constexpr size_t kFormattedMax = 12;

// Writes v in decimal followed by one space at out and returns its length.
// May store up to kFormattedMax bytes, past the space when the number is
// short.
size_t format_int(int32_t v, unsigned char* out);

// Writes the n values at list to w, each as format_int writes it, and
// flushes w; false on a write error.  w's buffer must hold at least
// kFormattedMax bytes.
bool write_ints(writer* w, const int32_t* list, size_t n);
