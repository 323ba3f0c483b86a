/*
 * Each side loads its own index relaxed and the other side's with acquire. The release store of
 * writeIndex publishes the slot written just before it, and that of readIndex hands the slot back
 * for reuse.
 */
#include "audio/command_ring.h"

namespace zol {

CommandRing::CommandRing() : slots(kCapacity) {}

bool CommandRing::push(const AudioCommand& command) {
    const uint64_t w = writeIndex.load(std::memory_order_relaxed);
    const uint64_t r = readIndex.load(std::memory_order_acquire);
    // Indices only grow and are masked at use: w 1030 and r 6 differ by 1024, full.
    if (w - r >= slots.size()) return false;
    slots[w & mask] = command;
    writeIndex.store(w + 1, std::memory_order_release);
    return true;
}

bool CommandRing::take(AudioCommand& out) {
    const uint64_t r = readIndex.load(std::memory_order_relaxed);
    const uint64_t w = writeIndex.load(std::memory_order_acquire);
    if (w == r) return false;
    out = slots[r & mask];
    // The slot is free again once copied; acting on the command comes after.
    readIndex.store(r + 1, std::memory_order_release);
    return true;
}

uint64_t CommandRing::pending() const {
    return writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_acquire);
}

} // namespace zol
