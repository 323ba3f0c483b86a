// Counting interposer for the audio-thread rule: while a thread has counting switched on, every
// malloc/calloc/realloc/free (and the aligned variants), every operator new/delete and every
// pthread mutex lock, trylock and unlock made on that thread is counted. Other threads are not
// counted. Test code only.
#pragma once

#include <cstdint>

namespace zol::counting {

// False in sanitizer builds, where the sanitizer's allocator must not be replaced.
bool available();
void setCountingOnThisThread(bool on);
uint64_t allocations();
uint64_t frees();
uint64_t mutexCalls();
void reset();

} // namespace zol::counting
