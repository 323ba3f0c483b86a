#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zol::platform {

void lowerCurrentThreadPriority(ThreadPriority priority) {
    // On Linux the nice value is per thread when addressed by thread id.
    const int nice = priority == ThreadPriority::Lowest ? 19 : 5;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, nice);
}

} // namespace zol::platform
