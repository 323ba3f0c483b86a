// Every thread of the process gets its own alternate signal stack, so a stack overflow on any
// thread (loader, library workers, audio devices, tasks) still reaches the crash report: the
// fatal-signal handler cannot run on the stack that just overflowed. Threads are caught where
// they are born: pthread_create is interposed here and forwards to the system's one, with a
// start routine that installs the stack first and releases it when the thread ends.
#include "platform/crash_hooks.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zol::platform {

namespace {

constexpr size_t kThreadAltStackBytes = 64 * 1024;

struct ThreadAltStack {
    void* mapping = nullptr;
    size_t mappingSize = 0;

    ~ThreadAltStack() {
        if (!mapping) return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mapping, mappingSize);
    }
};

thread_local ThreadAltStack tAltStack;

} // namespace

bool installThreadCrashStack() {
    if (tAltStack.mapping) return true;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // One guard page below the stack: an overflow of the handler itself faults instead of
    // writing over other memory.
    const size_t size = kThreadAltStackBytes + page;
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) return false;
    mprotect(m, page, PROT_NONE);
    stack_t ss {};
    ss.ss_sp = static_cast<char*>(m) + page;
    ss.ss_size = kThreadAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(m, size);
        return false;
    }
    tAltStack.mapping = m;
    tAltStack.mappingSize = size;
    return true;
}

} // namespace zol::platform

namespace {

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct StartArgs {
    void* (*routine)(void*);
    void* arg;
};

void* startWithCrashStack(void* p) {
    const StartArgs a = *static_cast<StartArgs*>(p);
    std::free(p);
    zol::platform::installThreadCrashStack();
    return a.routine(a.arg);
}

CreateFn systemCreate() {
    static const CreateFn fn = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    return fn;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    const CreateFn create = systemCreate();
    if (!create) return EAGAIN;
    auto* a = static_cast<StartArgs*>(std::malloc(sizeof(StartArgs)));
    if (!a) return create(thread, attr, routine, arg);
    a->routine = routine;
    a->arg = arg;
    const int r = create(thread, attr, startWithCrashStack, a);
    if (r != 0) std::free(a);
    return r;
}
