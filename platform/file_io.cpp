#include "platform/file_io.h"

#include "platform/regular_file.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zol::platform {

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::mutex keptMutex;
std::set<std::wstring>& keptPaths() {
    static std::set<std::wstring> paths;
    return paths;
}

} // namespace

bool readWholeFile(const std::wstring& path, std::string& bytes, OpenResult* why, size_t limit) {
    const OpenResult result = readRegularFile(utf32ToUtf8(path), limit, bytes);
    if (why) *why = result;
    return result == OpenResult::Opened;
}

void keepUnwritten(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(keptMutex);
    keptPaths().insert(path);
}

bool isKeptUnwritten(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(keptMutex);
    return keptPaths().count(path) != 0;
}

bool keepCopyBeside(const std::wstring& path, const std::wstring& suffix) {
    const std::string from = utf32ToUtf8(path);
    const std::string to = utf32ToUtf8(path + suffix);
    const std::string tmp = to + ".tmp";
    OpenResult why = OpenResult::Failed;
    const int in = openRegularDescriptor(from, why);
    if (in < 0) return false;
    ::unlink(tmp.c_str());
    bool ok = false;
    if (::link(from.c_str(), tmp.c_str()) == 0) {
        ok = true;
    } else {
        const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            char buf[65536];
            ok = true;
            for (;;) {
                const ssize_t n = ::read(in, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                if (!writeAll(out, buf, static_cast<size_t>(n))) {
                    ok = false;
                    break;
                }
            }
            ok = (::fsync(out) == 0) && ok;
            ok = (::close(out) == 0) && ok;
        }
    }
    ::close(in);
    if (!ok || std::rename(tmp.c_str(), to.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::wstring& path, const std::string& bytes) {
    if (isKeptUnwritten(path)) return false;
    const std::string target = utf32ToUtf8(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    const std::string tmp = target + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool fileExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(utf32ToUtf8(path).c_str(), &st) == 0;
}

bool isDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(utf32ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::wstring& path) {
    struct stat st {};
    return ::stat(utf32ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool renameFile(const std::wstring& from, const std::wstring& to) {
    return std::rename(utf32ToUtf8(from).c_str(), utf32ToUtf8(to).c_str()) == 0;
}

} // namespace zol::platform
