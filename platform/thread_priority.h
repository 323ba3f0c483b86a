// Lowers the priority of the calling thread, for background workers that must never compete
// with the interface or the audio. Any thread may call it; failures are ignored (the worker then
// simply runs at normal priority).
#pragma once

namespace zol::platform {

enum class ThreadPriority { BelowNormal, Lowest };

void lowerCurrentThreadPriority(ThreadPriority priority);

} // namespace zol::platform
