// Formatting eight numbers at once as printf's "%d " does, with AVX-512.
//
// Its plain twin is format_int (format_int.h), which write_ints uses
// where this one cannot run and for the numbers after the last whole
// eight; a test holds the two to the same bytes directly.
#pragma once

#include <cstddef>
#include <cstdint>

// Room asked for at out before each format_eight: it stores two whole
// 64-byte vectors, the second where the first four numbers' text ends (48
// bytes on at most), so up to 112 bytes, past the text it writes.
constexpr size_t kFormatEightRoom = 128;

// True where format_eight can run: an x86-64 processor with the AVX-512
// parts it uses (F, BW, CD and VBMI2), and an operating system that keeps
// their registers.
bool have_format_eight();

// Writes values[0..8) at out as format_int writes each of them, one after
// another, and returns the length of the text; stores up to
// kFormatEightRoom bytes at out.  Only where have_format_eight() holds.
size_t format_eight(const int32_t* values, unsigned char* out);
