#include "platform/crash_hooks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <future>
#include <thread>

namespace zol::platform {
namespace {

int aFunctionInThisProgram() { return 42; }

TEST(CrashHooks, ModuleLookupNamesTheProgramAndSystemLibraries) {
    char name[260];
    uintptr_t base = 0;
    const auto own = reinterpret_cast<uintptr_t>(&aFunctionInThisProgram);
    ASSERT_TRUE(moduleOfAddress(own, name, sizeof name, base));
    EXPECT_STREQ(name, "test_platform");
    EXPECT_LE(base, own);
    EXPECT_LT(own - base, uintptr_t(64) << 20);

    const auto libc = reinterpret_cast<uintptr_t>(&std::strlen);
    ASSERT_TRUE(moduleOfAddress(libc, name, sizeof name, base));
    EXPECT_NE(std::strstr(name, "libc"), nullptr) << name;

    int onTheStack = 0;
    EXPECT_FALSE(moduleOfAddress(reinterpret_cast<uintptr_t>(&onTheStack), name, sizeof name, base));
    EXPECT_FALSE(moduleOfAddress(0x10, name, sizeof name, base));
}

bool hasAltStack() {
    stack_t now {};
    return sigaltstack(nullptr, &now) == 0 && !(now.ss_flags & SS_DISABLE) && now.ss_size >= 16 * 1024;
}

TEST(CrashHooks, EveryStartedThreadHasItsOwnAlternateStack) {
    bool firstHas = false, secondHas = false;
    std::thread a([&] { firstHas = hasAltStack(); });
    a.join();
    auto task = std::async(std::launch::async, [&] { secondHas = hasAltStack(); });
    task.get();
    EXPECT_TRUE(firstHas);
    EXPECT_TRUE(secondHas);
    // Installing again on a thread that has one keeps it.
    std::thread c([] {
        stack_t before {}, after {};
        sigaltstack(nullptr, &before);
        EXPECT_TRUE(installThreadCrashStack());
        sigaltstack(nullptr, &after);
        EXPECT_EQ(before.ss_sp, after.ss_sp);
    });
    c.join();
}

} // namespace
} // namespace zol::platform
