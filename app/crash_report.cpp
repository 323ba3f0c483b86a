#include "app/crash_report.h"

#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace zol {

wchar_t crashPath[260] = {};
std::atomic<int> crashReported{0};

namespace {

// The report's path in the system's bytes for the raw open() inside the signal handler: the whole
// path or nothing (a longest path of the system, PATH_MAX, fits), never a cut one.
char gCrashPathUtf8[4096] = {};
// Set once the first report is complete.
std::atomic<int> reportDone{0};

void writeReport(const platform::CrashEvent& e);

// A bounded line builder on the stack: every line of the report is at most 511 bytes.
struct Line {
    char buf[512];
    size_t len = 0;

    void add(const char* s) {
        while (*s && len < sizeof buf - 1) buf[len++] = *s++;
    }
    void add(const char* s, size_t n) {
        for (size_t i = 0; i < n && len < sizeof buf - 1; ++i) buf[len++] = s[i];
    }
    void dec(unsigned long long v, int width) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < width && n < 24) tmp[n++] = '0';
        while (n > 0 && len < sizeof buf - 1) buf[len++] = tmp[--n];
    }
    void hex(unsigned long long v, int width) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v && n < 20);
        while (n < width && n < 20) tmp[n++] = '0';
        while (n > 0 && len < sizeof buf - 1) buf[len++] = tmp[--n];
    }
    void flush(int fd) { platform::writeRaw(fd, buf, len); }
};

} // namespace

void installCrashReporting() {
    const std::wstring path = joinPath(dataDir(), L"fallo.txt");
    // A path that does not fit is left out whole: a cut one would name a file elsewhere.
    const bool wideFits = path.size() < std::size(crashPath);
    const size_t n = wideFits ? path.size() : 0;
    std::wmemcpy(crashPath, path.data(), n);
    crashPath[n] = L'\0';
    const std::string utf8 = wideToUtf8(path);
    const size_t m = utf8.size() < sizeof gCrashPathUtf8 ? utf8.size() : 0;
    std::memcpy(gCrashPathUtf8, utf8.data(), m);
    gCrashPathUtf8[m] = '\0';
    platform::installCrashHooks(&writeCrashReport);
}

void writeCrashReport(const platform::CrashEvent& e) {
    if (crashReported.exchange(1) != 0) {
        // Another thread is writing the report: ending the process now would cut it short.
        platform::waitForFlag(reportDone, 5000);
        return;
    }
    writeReport(e);
    reportDone.store(1);
}

namespace {

void writeReport(const platform::CrashEvent& e) {
    if (gCrashPathUtf8[0] == '\0') return;
    const int fd = platform::openForAppend(gCrashPathUtf8);
    if (fd < 0) return;

    Line head;
    head.add("DJ Brumo Quintes 0.11.3 · fallo ");
    head.dec(static_cast<unsigned>(e.year), 4);
    head.add("-");
    head.dec(static_cast<unsigned>(e.month), 2);
    head.add("-");
    head.dec(static_cast<unsigned>(e.day), 2);
    head.add(" ");
    head.dec(static_cast<unsigned>(e.hour), 2);
    head.add(":");
    head.dec(static_cast<unsigned>(e.minute), 2);
    head.add(":");
    head.dec(static_cast<unsigned>(e.second), 2);
    head.add(" · código 0x");
    head.hex(e.code, 8);
    head.add(" · hilo ");
    head.dec(e.threadId, 0);
    head.add("\r\n");
    head.flush(fd);

    if (e.code == 0xC0000005 && e.hasAccessInfo) {
        Line access;
        access.add("  ");
        access.add(e.writeAccess ? "escritura" : "lectura");
        access.add(" en 0x");
        access.hex(e.faultAddress, 0);
        access.add("\r\n");
        access.flush(fd);
    }

    for (int i = 0; i < e.frameCount && i < platform::kCrashMaxFrames; ++i) {
        const uintptr_t ip = e.frames[i];
        if (ip == 0) break;
        char name[260];
        uintptr_t base = 0;
        Line frame;
        frame.add("  ");
        if (platform::moduleOfAddress(ip, name, sizeof name, base)) {
            frame.add(name);
            frame.add("+0x");
            frame.hex(ip - base, 0);
        } else {
            frame.add("?+0x");
            frame.hex(ip, 0);
        }
        frame.add("\r\n");
        frame.flush(fd);
    }
    platform::writeRaw(fd, "\r\n", 2);
    platform::closeRaw(fd);
}

} // namespace

} // namespace zol
