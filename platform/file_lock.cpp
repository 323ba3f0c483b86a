#include "platform/file_lock.h"

#include <sys/file.h>

namespace zol::platform {

bool tryLockFile(std::FILE* file) { return file && ::flock(::fileno(file), LOCK_EX | LOCK_NB) == 0; }

} // namespace zol::platform
