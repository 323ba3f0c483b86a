#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

int niceOfThisThread() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

int niceAfterLowering(zol::platform::ThreadPriority p) {
    int seen = -100;
    std::thread t([&] {
        zol::platform::lowerCurrentThreadPriority(p);
        seen = niceOfThisThread();
    });
    t.join();
    return seen;
}

} // namespace

TEST(ThreadPriority, LowersOnlyTheCallingThread) {
    const int before = niceOfThisThread();
    EXPECT_EQ(niceAfterLowering(zol::platform::ThreadPriority::Lowest), 19);
    EXPECT_GE(niceAfterLowering(zol::platform::ThreadPriority::BelowNormal), before);
    EXPECT_EQ(niceOfThisThread(), before);
}
