// Ending a run on a stopping signal (SIGINT, SIGTERM, SIGHUP) the way a
// failed run ends: the output being written is cut back to what a failure
// leaves, then the program ends by the same signal, so that the shell and
// other callers see how it ended (status 128 + the signal's number).
//
// The handler may run at any moment, so what it needs is published here,
// before the writing starts, in variables it reads whole on every
// processor (volatile sig_atomic_t, and the length to keep in two slots
// that are switched, see stop_posix.cpp); it calls only
// async-signal-safe functions (ftruncate, fstat, pwrite, sigaction,
// raise).
//
// On Windows the stopping events are the console's: Ctrl-C, Ctrl-Break,
// closing the console, logging off and shutting down.  Their handler runs
// on a thread of its own, so it and the writes to the output take turns
// through a lock (stop_gate); it cuts the output back the same way and
// ends the program as a console program stopped by Ctrl-C ends, with exit
// code 0xC000013A (STATUS_CONTROL_C_EXIT).  See stop_windows.h.
#pragma once

#include <cstdint>

// Cuts the regular file open on fd back to its first keep bytes.  A file
// that refuses to shrink (a sealed memory file, one made append-only) has
// every byte after the first keep overwritten with blanks instead, as far
// as it lets them be written, so that no piece of a cut item is left to
// look whole.  Anything but a regular file is left as it is.  Safe in a
// signal handler.
void cut_output(int fd, uint64_t keep);

// Installs the handler for the three signals, except for those the
// program was started with ignored (nohup, a background job), which stay
// ignored.  Called once, by main(), before any file is opened.
void stop_signals_catch();

// Names fd as the output that a stopping signal must cut back to `keep`
// bytes; fd -1 names none.  The switch is atomic for the handler: the
// stopping signals are held while it is made, and the caller's signal
// mask is as it was afterwards.
void stop_watch(int fd, uint64_t keep);

// Moves the length to keep, when fd is the watched output.
void stop_keep(int fd, uint64_t keep);

// Called once the output is complete: a stopping signal that comes later
// is held until the program ends (and so is never acted on), so that a
// run either ends by the signal with a failure's output, or succeeds with
// all of it.  Does nothing unless stop_signals_catch was called.
void stop_hold();
