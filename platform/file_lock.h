// An advisory lock on an open file, held until the file is closed or the process ends (also when
// it is killed), so another instance can tell a file still being written from one left behind.
// Any thread.
#pragma once

#include <cstdio>

namespace zol::platform {

// Takes the exclusive lock without waiting; false when another process holds it.
bool tryLockFile(std::FILE* file);

} // namespace zol::platform
