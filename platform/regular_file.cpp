#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zol::platform {

namespace {

OpenResult fromErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return OpenResult::Missing;
    case EACCES:
    case EPERM:
        return OpenResult::Denied;
    case EISDIR:
    case ENXIO:
        return OpenResult::NotRegular;
    default:
        return OpenResult::Failed;
    }
}

} // namespace

// O_NONBLOCK keeps the open of a named pipe without a writer from waiting; the kind is then asked
// of the descriptor itself, so a file swapped for a pipe after a name check is still refused.
int openRegularDescriptor(const std::string& pathUtf8, OpenResult& why) {
    if (pathUtf8.empty()) {
        why = OpenResult::Missing;
        return -1;
    }
    const int fd = ::open(pathUtf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = fromErrno(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = OpenResult::NotRegular;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        why = OpenResult::Failed;
        return -1;
    }
    why = OpenResult::Opened;
    return fd;
}

FILE* openRegularFile(const std::string& pathUtf8, OpenResult* why) {
    OpenResult result = OpenResult::Failed;
    const int fd = openRegularDescriptor(pathUtf8, result);
    FILE* f = nullptr;
    if (fd >= 0) {
        f = ::fdopen(fd, "rb");
        if (!f) {
            ::close(fd);
            result = OpenResult::Failed;
        }
    }
    if (why) *why = result;
    return f;
}

OpenResult checkRegularFile(const std::string& pathUtf8) {
    OpenResult result = OpenResult::Failed;
    const int fd = openRegularDescriptor(pathUtf8, result);
    if (fd >= 0) ::close(fd);
    return result;
}

bool statPath(const std::string& pathUtf8, PathInfo& info) {
    struct stat st {};
    if (pathUtf8.empty() || ::stat(pathUtf8.c_str(), &st) != 0) return false;
    info.isFolder = S_ISDIR(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    info.size = static_cast<int64_t>(st.st_size);
    info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.device = static_cast<uint64_t>(st.st_dev);
    return true;
}

} // namespace zol::platform
