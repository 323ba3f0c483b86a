#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

OpenResult readRegularFile(const std::string& pathUtf8, size_t limit, std::string& bytes) {
    bytes.clear();
    OpenResult result = OpenResult::Failed;
    const int fd = openRegularDescriptor(pathUtf8, result);
    if (fd < 0) return result;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return OpenResult::Failed;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return OpenResult::TooLarge;
    }
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    result = OpenResult::Opened;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = OpenResult::Failed;
            break;
        }
        if (n == 0) break;
        if (static_cast<size_t>(n) > limit - bytes.size()) {
            result = OpenResult::TooLarge;
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (result != OpenResult::Opened) std::string().swap(bytes);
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
    info.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

int64_t freeBytesAt(const std::string& pathUtf8) {
    struct statvfs fs {};
    if (pathUtf8.empty() || ::statvfs(pathUtf8.c_str(), &fs) != 0) return -1;
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

} // namespace zol::platform
