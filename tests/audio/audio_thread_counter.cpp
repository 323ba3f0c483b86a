// The interposer itself. pthread_mutex_t comes in through the standard library's thread support.
#include "audio_thread_counter.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc and friends; the counter stands down and its tests skip.
namespace zol::counting {
bool available() { return false; }
void setCountingOnThisThread(bool) {}
uint64_t allocations() { return 0; }
uint64_t frees() { return 0; }
uint64_t mutexCalls() { return 0; }
void reset() {}
} // namespace zol::counting
#else

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

// The mutex entry points under their exported internal names; the public names are defined
// below and forward here after counting.
int zolRealMutexLock(pthread_mutex_t*) __asm__("__pthread_mutex_lock");
int zolRealMutexTrylock(pthread_mutex_t*) __asm__("__pthread_mutex_trylock");
int zolRealMutexUnlock(pthread_mutex_t*) __asm__("__pthread_mutex_unlock");
}
__asm__(".symver __pthread_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver __pthread_mutex_trylock,__pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver __pthread_mutex_unlock,__pthread_mutex_unlock@GLIBC_2.2.5");

namespace {

std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gFrees{0};
std::atomic<uint64_t> gMutexCalls{0};
__attribute__((tls_model("initial-exec"))) thread_local bool tCounting = false;

inline void countAlloc() {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
inline void countFree(void* p) {
    if (tCounting && p) gFrees.fetch_add(1, std::memory_order_relaxed);
}
inline void countMutex() {
    if (tCounting) gMutexCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace zol::counting {
bool available() { return true; }
void setCountingOnThisThread(bool on) { tCounting = on; }
uint64_t allocations() { return gAllocations.load(); }
uint64_t frees() { return gFrees.load(); }
uint64_t mutexCalls() { return gMutexCalls.load(); }
void reset() {
    gAllocations = 0;
    gFrees = 0;
    gMutexCalls = 0;
}
} // namespace zol::counting

extern "C" {

void* malloc(size_t n) noexcept {
    countAlloc();
    return __libc_malloc(n);
}
void free(void* p) noexcept {
    countFree(p);
    __libc_free(p);
}
void* calloc(size_t a, size_t b) noexcept {
    countAlloc();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) noexcept {
    countAlloc();
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
    countAlloc();
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) noexcept {
    countAlloc();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
    countAlloc();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
    countMutex();
    return zolRealMutexLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) noexcept {
    countMutex();
    return zolRealMutexTrylock(m);
}
int pthread_mutex_unlock(pthread_mutex_t* m) noexcept {
    countMutex();
    return zolRealMutexUnlock(m);
}

} // extern "C"

// operator new/delete reach malloc/free above, which count them; these definitions only make
// sure every form goes there.
void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new(size_t n, std::align_val_t a) {
    void* p = memalign(size_t(a), n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }

#endif // __SANITIZE_ADDRESS__
