#include "write_numbers.h"

#include "format_int.h"
#include "format_wide.h"

namespace {

// Writes the values at list eight at a time (format_eight) while whole
// eights remain, where the processor can and the buffer has the room;
// returns how many it wrote.
size_t write_eights(writer* w, const int32_t* list, size_t n) {
  size_t k = 0;
  if (!have_format_eight() || w->size < kFormatEightRoom) {
    return 0;
  }
  while (n - k >= 8 && !w->failed) {
    unsigned char* start = writer_room(w, kFormatEightRoom);
    if (w->failed) {
      break;
    }
    const unsigned char* last = w->buf + (w->size - kFormatEightRoom);
    unsigned char* p = start;
    for (; n - k >= 8 && p <= last; k += 8) {
      p += format_eight(list + k, p);
    }
    w->len += static_cast<size_t>(p - start);
  }
  return k;
}

}  // namespace

bool write_ints(writer* w, const int32_t* list, size_t n) {
  size_t k = write_eights(w, list, n);
  while (k < n && !w->failed) {
    // As many numbers as surely fit, through a local pointer: stores
    // through an unsigned char pointer may alias anything, so the
    // compiler would reload the writer's length after every number.
    unsigned char* start = writer_room(w, kFormattedMax);
    if (w->failed) {
      break;
    }
    const unsigned char* last = w->buf + (w->size - kFormattedMax);
    unsigned char* p = start;
    for (; k < n && p <= last; ++k) {
      p += format_int(list[k], p);
    }
    w->len += static_cast<size_t>(p - start);
  }
  return writer_flush(w);
}
