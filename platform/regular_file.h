// Opening a file for reading only when it is a regular file. A named pipe, a device or a folder
// given an audio file's name would otherwise block the opening thread or feed a reader endless
// data. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zol::platform {

enum class OpenResult {
    Opened,
    Missing,     // no such file, or a link that leads nowhere
    NotRegular,  // a folder, a named pipe, a device
    Denied,      // the user may not read it
    Failed,      // any other error
    TooLarge,    // a regular file longer than the reader's limit (nothing of it is kept)
};

// The descriptor of `pathUtf8` open for reading (blocking reads, close-on-exec) when it is a
// regular file, else -1 with the reason in `why`. Never waits on a pipe or device. The caller closes it.
int openRegularDescriptor(const std::string& pathUtf8, OpenResult& why);

// Opens `pathUtf8` for binary reading when it is a regular file (links followed); null otherwise,
// with the reason in `why` when given. The caller closes the file.
FILE* openRegularFile(const std::string& pathUtf8, OpenResult* why = nullptr);

// Whether `pathUtf8` is a regular file this process may open for reading, asked the same way.
OpenResult checkRegularFile(const std::string& pathUtf8);

// The whole of `pathUtf8` into `bytes` when it is a regular file of at most `limit` bytes
// (opened as openRegularDescriptor does; a file that grows past the limit while it is read is
// refused too). Opened when read; otherwise `bytes` is left empty.
OpenResult readRegularFile(const std::string& pathUtf8, size_t limit, std::string& bytes);

// What `pathUtf8` names, links followed, in one question to the file system: false when it
// cannot be asked (missing, a dangling link, no permission on the way).
struct PathInfo {
    bool isFolder = false;
    bool isRegular = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;  // last write, nanoseconds since 1970-01-01 UTC
    uint64_t device = 0;  // the file system that holds it
    uint64_t inode = 0;   // the file within it
};
bool statPath(const std::string& pathUtf8, PathInfo& info);

// Bytes the user may still write on the file system that holds `pathUtf8`; -1 when it cannot be
// asked.
int64_t freeBytesAt(const std::string& pathUtf8);

} // namespace zol::platform
