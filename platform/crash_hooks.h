// Fatal-signal hooks for the crash report. The hooks run on an alternate signal stack on the
// failing thread, so everything reachable from the writer callback must be async-signal-safe:
// no heap, no locks, no stdio. The raw helpers below are safe to call from there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zol::platform {

constexpr int kCrashMaxFrames = 40;

// What the hook hands the writer: the failure translated to the exception codes the crash report
// uses (SIGSEGV -> 0xC0000005 ...), and the stack from the failing instruction outwards.
struct CrashEvent {
    uint32_t code = 0;
    bool hasAccessInfo = false;   // a memory access fault with kind and address
    bool writeAccess = false;     // also set for an instruction fetch (neither read nor write)
    uint64_t faultAddress = 0;
    uintptr_t frames[kCrashMaxFrames] = {};
    int frameCount = 0;
    uint64_t threadId = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // local time
};

// Called on the failing thread inside the signal handler.
using CrashWriter = void (*)(const CrashEvent& event);

constexpr uint32_t kCrashCodeAbort = 0x40000015; // fatal application exit
constexpr int kAbortExitCode = 3;

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack.
// After the writer returns, an abort ends the process at once with kAbortExitCode; the other
// signals are re-raised with their default action so the process dies as it would have.
void installCrashHooks(CrashWriter writer);

// Gives the calling thread its own alternate signal stack (released when the thread ends).
// Every thread started through pthread_create gets one by itself (thread_crash_stack.cpp);
// true when the thread has one.
bool installThreadCrashStack();

// Async-signal-safe helpers for the writer.
int openForAppend(const char* pathUtf8);          // -1 on failure
void writeRaw(int fd, const char* data, size_t size);
void closeRaw(int fd);
// Sleeps in short steps until `flag` is non-zero or `maxMilliseconds` have passed.
void waitForFlag(const std::atomic<int>& flag, int maxMilliseconds);

// True when a readable (and, if asked, executable) mapping holds the address. Raw calls only.
bool addressIsMapped(uintptr_t address, bool executable);

// The file name (without folder) of the module that holds `address` and its load address.
// Reads /proc/self/maps with raw calls. False when no file-backed mapping holds the address.
bool moduleOfAddress(uintptr_t address, char* nameOut, size_t nameCapacity, uintptr_t& loadAddress);

} // namespace zol::platform
