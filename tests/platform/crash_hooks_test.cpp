#include "platform/crash_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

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

} // namespace
} // namespace zol::platform
