// Runs one independent step over every record of a large list on a few threads at once: the
// per-record work of a library load (file checks, search text) on 50 000 tracks. UI or worker
// thread; the caller holds whatever lock guards the list, and each step touches only its own
// record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace zol {

// Below this many records the threads cost more than they save.
constexpr size_t kParallelPassMinimum = 2048;

template <typename Step>
void parallelPass(size_t count, const Step& step) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = count < kParallelPassMinimum ? 1 : std::min<size_t>(cores, 8);
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) step(i);
        return;
    }
    const size_t chunk = (count + workers - 1) / workers;
    auto run = [&](size_t first) {
        const size_t last = std::min(count, first + chunk);
        for (size_t i = first; i < last; ++i) step(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(run, w * chunk);
    run(0);
    for (std::thread& t : threads) t.join();
}

} // namespace zol
