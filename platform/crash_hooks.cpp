#include "platform/crash_hooks.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace zol::platform {

namespace {

CrashWriter gWriter = nullptr;
long gUtcOffsetSeconds = 0; // local time offset taken when the hooks were installed

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

uint32_t codeFor(int sig, const siginfo_t* info) {
    switch (sig) {
    case SIGSEGV: return 0xC0000005; // access violation
    case SIGBUS: return 0xC0000006;  // in-page error
    case SIGILL: return 0xC000001D;  // illegal instruction
    case SIGFPE:
        switch (info ? info->si_code : 0) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        default: return 0xC0000090; // invalid operation
        }
    case SIGABRT: return kCrashCodeAbort;
    default: return 0xC0000005;
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian), without the C library's locks.
void civilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long year = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year += (m <= 2);
    y = static_cast<int>(year);
}

void fillTime(CrashEvent& e) {
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long t = static_cast<long>(ts.tv_sec) + gUtcOffsetSeconds;
    long days = t / 86400;
    long rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    civilFromDays(days, e.year, e.month, e.day);
    e.hour = static_cast<int>(rest / 3600);
    e.minute = static_cast<int>((rest / 60) % 60);
    e.second = static_cast<int>(rest % 60);
}

uintptr_t instructionPointer(void* uc) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(uc)->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

bool isWriteFault(void* uc) {
#if defined(__x86_64__)
    // Page-fault error code: bit 1 is set for a write, bit 4 for an instruction fetch.
    return (static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_ERR] & (2 | 16)) != 0;
#else
    (void)uc;
    return false;
#endif
}

// Collects the stack: `firstIp` first, then the unwinder's frames from the one at `resumeIp` on
// (the unwinder walks through this handler and the kernel's signal frame before reaching it).
void fillFrames(CrashEvent& e, uintptr_t firstIp, uintptr_t resumeIp) {
    void* raw[kCrashMaxFrames + 16];
    const int n = backtrace(raw, kCrashMaxFrames + 16);
    e.frameCount = 0;
    if (firstIp != 0 && firstIp != resumeIp) e.frames[e.frameCount++] = firstIp;
    int start = -1;
    for (int i = 0; i < n && resumeIp != 0; ++i) {
        if (reinterpret_cast<uintptr_t>(raw[i]) == resumeIp) {
            start = i;
            break;
        }
    }
    if (resumeIp == 0) {
        start = 0;
    } else if (start < 0) {
        // The unwinder never reached the failing frame: the address itself is all there is.
        if (e.frameCount < kCrashMaxFrames) e.frames[e.frameCount++] = resumeIp;
        start = n;
    }
    for (int i = start; i < n && e.frameCount < kCrashMaxFrames; ++i) {
        const auto a = reinterpret_cast<uintptr_t>(raw[i]);
        if (a == 0) break;
        e.frames[e.frameCount++] = a;
    }
}

// A jump to an address outside any code (a bad function pointer) leaves nothing the unwinder can
// read there; like a leaf function, the caller's return address is on top of the stack. The
// interrupted context is moved to the caller so that the walk goes on from it.
uintptr_t stepOutOfBadCode(void* uc, uintptr_t ip) {
#if defined(__x86_64__)
    if (addressIsMapped(ip, true)) return ip;
    auto* ctx = static_cast<ucontext_t*>(uc);
    const auto sp = static_cast<uintptr_t>(ctx->uc_mcontext.gregs[REG_RSP]);
    if (!addressIsMapped(sp, false)) return ip;
    const uintptr_t ret = *reinterpret_cast<const uintptr_t*>(sp);
    ctx->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(ret);
    ctx->uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(sp + 8);
    return ret;
#else
    (void)uc;
    return ip;
#endif
}

void onFatalSignal(int sig, siginfo_t* info, void* uc) {
    CrashEvent e;
    e.code = codeFor(sig, info);
    e.threadId = static_cast<uint64_t>(syscall(SYS_gettid));
    fillTime(e);
    if (sig == SIGSEGV && info) {
        e.hasAccessInfo = true;
        e.writeAccess = isWriteFault(uc);
        e.faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    }
    if (sig == SIGABRT) {
        fillFrames(e, 0, 0); // the trace starts inside this handler
    } else {
        const uintptr_t ip = instructionPointer(uc);
        fillFrames(e, ip, stepOutOfBadCode(uc, ip));
    }
    if (gWriter) gWriter(e);

    if (sig == SIGABRT) _exit(kAbortExitCode);
    // Let the default action end the process (core dump, exit status by signal) right here,
    // never by returning into the failed code.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    _exit(128 + sig);
}

} // namespace

void installCrashHooks(CrashWriter writer) {
    gWriter = writer;
    // The time zone is resolved now: localtime_r takes locks and may read files.
    const time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    gUtcOffsetSeconds = local.tm_gmtoff;
    // backtrace() loads the unwinder on first use (which allocates): do it now, not in a crash.
    void* warm[4];
    backtrace(warm, 4);

    // The installing thread's own alternate stack; threads started later get theirs as they
    // start (thread_crash_stack.cpp).
    installThreadCrashStack();

    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = onFatalSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(sig, &sa, nullptr);
    }
}

int openForAppend(const char* pathUtf8) {
    return ::open(pathUtf8, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void writeRaw(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void closeRaw(int fd) {
    if (fd >= 0) ::close(fd);
}

void waitForFlag(const std::atomic<int>& flag, int maxMilliseconds) {
    for (int waited = 0; waited < maxMilliseconds && flag.load() == 0; ++waited) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
}

namespace {

bool parseHex(const char*& p, const char* end, uintptr_t& out) {
    out = 0;
    const char* start = p;
    while (p < end) {
        const char c = *p;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else break;
        out = (out << 4) | static_cast<uintptr_t>(v);
        ++p;
    }
    return p > start;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct MapLine {
    uintptr_t start = 0, end = 0, offset = 0;
    const char* path = nullptr;
    size_t pathLen = 0;
};

bool parseMapLine(const char* line, const char* end, MapLine& m) {
    const char* p = line;
    if (!parseHex(p, end, m.start) || p >= end || *p != '-') return false;
    ++p;
    if (!parseHex(p, end, m.end)) return false;
    for (int field = 0; field < 1; ++field) { // skip perms
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;
    }
    while (p < end && *p == ' ') ++p;
    if (!parseHex(p, end, m.offset)) return false;
    for (int field = 0; field < 2; ++field) { // skip dev and inode
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;
    }
    while (p < end && *p == ' ') ++p;
    m.path = p;
    m.pathLen = static_cast<size_t>(end - p);
    return true;
}

} // namespace

bool addressIsMapped(uintptr_t address, bool executable) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    char line[1024];
    size_t lineLen = 0;
    bool found = false, done = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !done; ++i) {
            if (buf[i] != '\n') {
                if (lineLen < sizeof line) line[lineLen++] = buf[i];
                continue;
            }
            const char* p = line;
            const char* end = line + lineLen;
            uintptr_t start = 0, stop = 0;
            if (parseHex(p, end, start) && p < end && *p == '-' && (++p, parseHex(p, end, stop)) && address >= start &&
                address < stop) {
                // perms follow one blank: "r-xp"
                const bool readable = p + 1 < end && p[1] == 'r';
                const bool exec = p + 3 < end && p[3] == 'x';
                found = readable && (!executable || exec);
                done = true;
            }
            lineLen = 0;
        }
        if (done) break;
    }
    ::close(fd);
    return found;
}

bool moduleOfAddress(uintptr_t address, char* nameOut, size_t nameCapacity, uintptr_t& loadAddress) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    char line[1024];
    size_t lineLen = 0;
    bool overlong = false;
    // Load address of the file seen in the most recent mapping with offset 0.
    char basePath[512];
    size_t basePathLen = 0;
    uintptr_t base = 0;
    bool found = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            const char c = buf[i];
            if (c != '\n') {
                if (lineLen < sizeof line) line[lineLen++] = c;
                else overlong = true;
                continue;
            }
            MapLine m;
            if (!overlong && parseMapLine(line, line + lineLen, m) && m.pathLen > 0 && m.path[0] == '/') {
                const bool samePath = m.pathLen == basePathLen && std::memcmp(m.path, basePath, m.pathLen) == 0;
                if (m.offset == 0 || !samePath) {
                    base = m.start - (m.offset == 0 ? 0 : m.offset);
                    basePathLen = m.pathLen < sizeof basePath ? m.pathLen : sizeof basePath - 1;
                    std::memcpy(basePath, m.path, basePathLen);
                }
                if (address >= m.start && address < m.end) {
                    loadAddress = base;
                    size_t slash = 0;
                    for (size_t k = 0; k < m.pathLen; ++k)
                        if (m.path[k] == '/') slash = k + 1;
                    size_t len = m.pathLen - slash;
                    if (len > 259) len = 259;
                    if (nameCapacity > 0) {
                        if (len >= nameCapacity) len = nameCapacity - 1;
                        std::memcpy(nameOut, m.path + slash, len);
                        nameOut[len] = '\0';
                    }
                    found = true;
                }
            }
            lineLen = 0;
            overlong = false;
        }
        if (found) break;
    }
    ::close(fd);
    return found;
}

} // namespace zol::platform
