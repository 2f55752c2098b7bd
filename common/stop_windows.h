// The Windows side of stop.h, for stop_windows.cpp, the Windows file layer
// and the Windows tests.
#pragma once

#include "stop.h"

// The exit code of a Windows console program stopped by Ctrl-C.
constexpr unsigned long kStoppedExitCode = 0xC000013AUL;

// Held by each write to a file and by every change to what the handler
// reads; the handler takes it and never gives it back, so that no write
// follows the cut.
struct stop_gate {
  stop_gate();
  ~stop_gate();
  stop_gate(const stop_gate&) = delete;
  stop_gate& operator=(const stop_gate&) = delete;
};

// The console event handler itself (a CTRL_*_EVENT), for tests to call
// directly: for a stopping event it cuts the watched output back and ends
// the program, unless the output is complete (stop_hold), when it returns
// true and the run goes on; other events it leaves to the next handler
// (false).
bool stop_on_console_event(unsigned long event);
