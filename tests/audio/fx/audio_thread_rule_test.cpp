// The audio-thread rule for the effect slots: four heavy slots, switched on and off and between
// types on a thread that stands in for the device callback, never allocate, free or lock.
// A counting interposer on the allocator and on pthread mutexes is active only on that thread.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <thread>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/rack_isolator.h"
#include "tests/audio/fx/effects_test_util.h"

namespace {

thread_local bool tCounting = false;
std::atomic<long> gCalls{0};

void count() {
    if (tCounting) gCalls.fetch_add(1, std::memory_order_relaxed);
}

using MutexFn = int (*)(pthread_mutex_t*);
MutexFn realLock = nullptr;
MutexFn realUnlock = nullptr;
MutexFn realTryLock = nullptr;

void resolveMutexFunctions() {
    if (!realLock) realLock = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (!realUnlock) realUnlock = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, "pthread_mutex_unlock"));
    if (!realTryLock) realTryLock = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
}

}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    count();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) count();
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    count();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    count();
    if (!realLock) resolveMutexFunctions();
    return realLock(m);
}
int pthread_mutex_unlock(pthread_mutex_t* m) {
    count();
    if (!realUnlock) resolveMutexFunctions();
    return realUnlock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    count();
    if (!realTryLock) resolveMutexFunctions();
    return realTryLock(m);
}
}

namespace zol {
namespace {

TEST(AudioThreadRule, FourHeavySlotsNeitherAllocateNorLock) {
    resolveMutexFunctions();
    const double rate = 48000.0;
    const int block = 256;
    // Heavy types, and the ones whose switch-on clears large lines or copies a capture.
    const int heavy[4] = {FxShimmer, FxSpiral, FxVinyl, FxSlicer};
    const int others[4] = {FxLongReverb, FxFreeze, FxTapeEcho, FxRiser};
    std::unique_ptr<EffectSlot> slots[4];
    for (int k = 0; k < 4; ++k) {
        slots[k] = std::make_unique<EffectSlot>();
        slots[k]->init(rate, static_cast<uint32_t>((k + 1) * 2654435769u));
    }
    RackIsolator isolator;
    isolator.setSampleRate(rate);
    fxtest::Stereo music = fxtest::musicLike(48000 * 4, 126.0, rate, 1);

    long counted = -1;
    std::thread audio([&] {
        float left[block], right[block];
        double beat = 0.0;
        const double beatsPerBlock = 126.0 / 60.0 / rate * block;
        const float gains[3] = {0.3f, 1.0f, 1.5f};
        auto runBlock = [&](int n) {
            const size_t at = static_cast<size_t>(n % 700) * block;
            for (int i = 0; i < block; ++i) {
                left[i] = music.left[at + i];
                right[i] = music.right[at + i];
            }
            // Every 2 s the slots change type; every 0.5 s they toggle; the isolator follows.
            const bool second = (n / 375) % 2 == 1;
            const bool on = (n / 94) % 4 != 3;
            isolator.process(left, right, block, gains, 200.0f, 2500.0f, on);
            for (int k = 0; k < 4; ++k) {
                const int type = second ? others[k] : heavy[k];
                slots[k]->processInsert(left, right, block, type, on, 0.7f, 0.6f, 1.0f, 126.0, beat,
                                        beat + beatsPerBlock);
            }
            beat += beatsPerBlock;
        };
        for (int n = 0; n < 200; ++n) runBlock(n);  // warm-up
        gCalls.store(0);
        tCounting = true;
        for (int n = 200; n < 200 + 1875 * 2; ++n) runBlock(n);  // 20 s of audio
        tCounting = false;
        counted = gCalls.load();
    });
    audio.join();
    EXPECT_EQ(counted, 0);

    // The interposer itself works: an allocation on a counting thread is seen.
    gCalls.store(0);
    std::thread probe([] {
        tCounting = true;
        void* volatile p = std::malloc(64);
        std::free(p);
        tCounting = false;
    });
    probe.join();
    EXPECT_GE(gCalls.load(), 2);
}

}  // namespace
}  // namespace zol
