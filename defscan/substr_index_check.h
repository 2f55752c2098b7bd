// A check of every invariant substr_index.h states, for the tests and the
// fuzzer (it is not built into the programs): it walks the whole index,
// so it costs time in proportion to its states times 256.
#pragma once

#include <string>

#include "substr_index.h"

// "" when x keeps every invariant its header states; otherwise which one
// it breaks first, and where.
std::string index_check(const substr_index* x);
