#include "app/crash_report.h"

#include "app_test_env.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include <filesystem>

#include <pthread.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zol {
namespace {

// Runs `body` in a child process with the crash report installed for `dataDir`; returns the
// child's wait status.
template <class F>
int runChild(const std::string& dataDir, F body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ZOL_DATA_DIR", dataDir.c_str(), 1);
        installCrashReporting();
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

__attribute__((noinline)) void writeThroughBadPointer() {
    volatile int* p = reinterpret_cast<volatile int*>(0x10);
    *p = 1;
}

__attribute__((noinline)) int readThroughBadPointer() {
    volatile int* p = reinterpret_cast<volatile int*>(0x10);
    return *p;
}

__attribute__((noinline)) int recurseThenCrash(int depth) {
    if (depth == 0) {
        writeThroughBadPointer();
        return 0;
    }
    volatile int keep = recurseThenCrash(depth - 1);
    return keep + 1;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

const std::regex kHeader(R"(^DJ Brumo Quintes 0\.11\.3 · fallo \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} · código 0x([0-9a-f]{8}) · hilo (\d+)$)");
const std::regex kFrame(R"(^  (\S+)\+0x[0-9a-f]+$)");

TEST(CrashReport, WriteAccessViolation) {
    const std::string dir = test::makeTempDir("zol_crash");
    const int status = runChild(dir, [] { writeThroughBadPointer(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string text = test::readFile(dir + "/fallo.txt");
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    const auto ls = lines(text);
    ASSERT_GE(ls.size(), 4u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ls[0], m, kHeader)) << ls[0];
    EXPECT_EQ(m[1].str(), "c0000005");
    EXPECT_EQ(ls[1], "  escritura en 0x10");
    ASSERT_TRUE(std::regex_match(ls[2], m, kFrame)) << ls[2];
    EXPECT_EQ(m[1].str(), "test_app"); // the failing function itself comes first
    bool sawLibc = false;
    for (size_t i = 2; i + 1 < ls.size(); ++i) {
        ASSERT_TRUE(std::regex_match(ls[i], m, kFrame)) << ls[i];
        if (m[1].str().find("libc") == 0) sawLibc = true;
    }
    EXPECT_TRUE(sawLibc) << text; // the stack runs through the C library's start-up code
    EXPECT_EQ(ls.back(), "");
}

TEST(CrashReport, ReadAccessAndTwoRunsAppend) {
    const std::string dir = test::makeTempDir("zol_crash");
    runChild(dir, [] { readThroughBadPointer(); });
    runChild(dir, [] { writeThroughBadPointer(); });
    const std::string text = test::readFile(dir + "/fallo.txt");
    const auto ls = lines(text);
    std::vector<size_t> heads;
    for (size_t i = 0; i < ls.size(); ++i)
        if (std::regex_match(ls[i], kHeader)) heads.push_back(i);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(ls[heads[0] + 1], "  lectura en 0x10");
    EXPECT_EQ(ls[heads[1] + 1], "  escritura en 0x10");
    EXPECT_EQ(ls[heads[1] - 1], ""); // the first report is closed by its empty line
}

TEST(CrashReport, AbortExitsWithThree) {
    const std::string dir = test::makeTempDir("zol_crash");
    const int status = runChild(dir, [] { abort(); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const auto ls = lines(test::readFile(dir + "/fallo.txt"));
    ASSERT_GE(ls.size(), 3u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ls[0], m, kHeader)) << ls[0];
    EXPECT_EQ(m[1].str(), "40000015");
    EXPECT_TRUE(std::regex_match(ls[1], kFrame)) << ls[1]; // no access line
}

TEST(CrashReport, JumpOutsideAnyModule) {
    const std::string dir = test::makeTempDir("zol_crash");
    runChild(dir, [] {
        volatile uintptr_t address = 0x1234;
        reinterpret_cast<void (*)()>(address)();
    });
    const auto ls = lines(test::readFile(dir + "/fallo.txt"));
    ASSERT_GE(ls.size(), 3u);
    EXPECT_EQ(ls[1], "  escritura en 0x1234"); // an instruction fetch is neither read nor write
    EXPECT_EQ(ls[2], "  ?+0x1234");
}

TEST(CrashReport, DeepStackGivesFortyFrames) {
    const std::string dir = test::makeTempDir("zol_crash");
    runChild(dir, [] { recurseThenCrash(100); });
    const auto ls = lines(test::readFile(dir + "/fallo.txt"));
    // header, access line, 40 frames, empty line
    ASSERT_EQ(ls.size(), 43u);
    for (size_t i = 2; i < 42; ++i) EXPECT_TRUE(std::regex_match(ls[i], kFrame)) << ls[i];
    EXPECT_EQ(ls[42], "");
}

TEST(CrashReport, ThreadsFailingTogetherWriteOneCompleteReport) {
    const std::string dir = test::makeTempDir("zol_crash");
    const int status = runChild(dir, [] {
        pthread_barrier_t barrier;
        pthread_barrier_init(&barrier, nullptr, 3);
        auto crash = [&barrier] {
            pthread_barrier_wait(&barrier);
            writeThroughBadPointer();
        };
        std::thread a(crash), b(crash);
        pthread_barrier_wait(&barrier);
        a.join();
        b.join();
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string text = test::readFile(dir + "/fallo.txt");
    const auto ls = lines(text);
    int heads = 0;
    for (const auto& l : ls) heads += std::regex_match(l, kHeader) ? 1 : 0;
    EXPECT_EQ(heads, 1);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

// Endless recursion with a frame the optimiser cannot drop.
__attribute__((noinline)) int overflowTheStack(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    return overflowTheStack(depth + 1) + pad[0];
}

TEST(CrashReport, AStackOverflowOnAWorkerThreadIsReported) {
    const std::string dir = test::makeTempDir("zol_crash");
    // Once a report is there, a second run's report is appended after it.
    for (int run = 1; run <= 2; ++run) {
        const int status = runChild(dir, [] {
            std::thread worker([] { overflowTheStack(0); });
            worker.join();
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const auto ls = lines(test::readFile(dir + "/fallo.txt"));
        std::vector<size_t> heads;
        std::smatch m;
        for (size_t i = 0; i < ls.size(); ++i)
            if (std::regex_match(ls[i], m, kHeader)) {
                heads.push_back(i);
                EXPECT_EQ(m[1].str(), "c0000005");
            }
        ASSERT_EQ(heads.size(), size_t(run));
        ASSERT_GT(ls.size(), heads.back() + 2);
        EXPECT_TRUE(std::regex_match(ls[heads.back() + 2], kFrame)) << ls[heads.back() + 2];
    }
}

TEST(CrashReport, UnwritableFolderStillEndsTheProcess) {
    const std::string dir = test::makeTempDir("zol_crash");
    test::writeFile(dir + "/file", "x");
    const int status = runChild(dir + "/file/sub", [] { writeThroughBadPointer(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

// Every file under `root`, as paths relative to it.
std::vector<std::string> filesUnder(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(std::filesystem::relative(e.path(), root).string());
    return out;
}

// A data folder whose path is long (over the 259 characters of the classic buffer) gets its
// report in its own "fallo.txt", and a crash never leaves a file anywhere else: a path cut short
// would name a sibling or a shorter name.
TEST(CrashReport, ALongDataFolderPathIsNeverCut) {
    const std::string base = test::makeTempDir("zol_crash");
    for (const size_t length : {size_t(250), size_t(255), size_t(259), size_t(300), size_t(1000)}) {
        std::string dir = base + "/" + std::to_string(length) + "-";
        while (dir.size() < length) dir += std::string(std::min<size_t>(60, length - dir.size()), 'x') + "/";
        if (dir.back() == '/') dir.pop_back();
        while (dir.size() < length) dir += "y";
        std::filesystem::create_directories(dir);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Up to 259 characters through ZOL_DATA_DIR, beyond through XDG_DATA_HOME.
            if (length <= 259) {
                setenv("ZOL_DATA_DIR", dir.c_str(), 1);
            } else {
                unsetenv("ZOL_DATA_DIR");
                setenv("XDG_DATA_HOME", dir.c_str(), 1);
            }
            installCrashReporting();
            writeThroughBadPointer();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << length;
        const std::string expected = length <= 259 ? dir + "/fallo.txt" : dir + "/TaveloDJ/fallo.txt";
        EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << length;
        EXPECT_EQ(filesUnder(base), std::vector<std::string>{std::filesystem::relative(expected, base).string()})
            << length;
        std::filesystem::remove(expected);
    }
}

TEST(CrashReport, PathIsTheDataFolderFile) {
    test::EnvGuard g("ZOL_DATA_DIR");
    const std::string dir = test::makeTempDir("zol_crash");
    g.set(dir);
    // Only the path is checked here; installing the hooks in the test process itself is harmless.
    installCrashReporting();
    EXPECT_EQ(std::wstring(crashPath), std::wstring(dir.begin(), dir.end()) + L"/fallo.txt");
    signal(SIGSEGV, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
    signal(SIGILL, SIG_DFL);
}

} // namespace
} // namespace zol
