// The crash report: one entry appended to "fallo.txt" in the data folder when the program dies
// from a fatal signal or an abort. Set up first thing by the entry function (UI thread); the
// writer then runs on whatever thread fails, inside the signal handler, without heap or locks.
#pragma once

#include "platform/crash_hooks.h"

#include <atomic>
#include <string>

namespace zol {

// Full path of the report file, filled once at start-up when it has at most 259 characters, else
// empty (the report still goes to the whole path, held in the system's bytes; never to a cut one).
extern wchar_t crashPath[260];
// 0 until the first report; exchanged to 1 by it, so a run writes at most one report.
extern std::atomic<int> crashReported;

// Fills crashPath from zol::dataDir() and installs the hooks.
void installCrashReporting();

// Appends one report for the event (once per run). Async-signal-safe.
void writeCrashReport(const platform::CrashEvent& event);

} // namespace zol
