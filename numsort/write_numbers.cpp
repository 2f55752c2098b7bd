#include "write_numbers.h"

#include "format_int.h"
#include "tiers.h"

namespace {

// Formats the values at list from k on, step at a time while a whole step
// remains, and returns where it stopped: where fewer than a step remain,
// or at a failure.  Each round asks the writer for room bytes (what one step can
// take) and formats as many steps as surely fit, through a local pointer:
// stores through an unsigned char pointer may alias anything, so the
// compiler would reload the writer's length after every step.
template <size_t room, size_t step, typename Format>
size_t format_steps(writer* w, const int32_t* list, size_t k, size_t n, Format format) {
  while (n - k >= step && !w->failed) {
    unsigned char* start = writer_room(w, room);
    if (w->failed) {
      break;
    }
    const unsigned char* last = w->buf + (w->size - room);
    unsigned char* p = start;
    for (; n - k >= step && p <= last; k += step) {
      p += format(list + k, p);
    }
    w->len += static_cast<size_t>(p - start);
  }
  return k;
}

}  // namespace

bool write_ints(writer* w, const int32_t* list, size_t n) {
  size_t k = 0;
  // Eight at a time where the processor can, and the buffer has the room.
  const format_kernel eight = best_kernel(kernel_job::writer).format;
  if (eight != nullptr && w->size >= kFormatEightRoom) {
    k = format_steps<kFormatEightRoom, 8>(w, list, k, n, eight);
  }
  format_steps<kFormattedMax, 1>(
      w, list, k, n, [](const int32_t* v, unsigned char* p) { return format_int(*v, p); });
  return writer_flush(w);
}
