// Counts the heap allocations made through operator new by the calling thread, for the tests
// that prove a call allocates nothing. The replacement operators live in alloc_counter.cpp and
// serve the whole test executable. Any thread.
#pragma once

#include <cstddef>

namespace zol::browsertest {

// Allocations of the calling thread since it started.
size_t allocationsOfThisThread();

} // namespace zol::browsertest
