/*
 * Turns each wide path into UTF-8 bytes and puts the question to the system afresh, with nothing
 * kept between calls. Size, kind and device come from platform::statPath; listing, resolving and
 * deleting use std::filesystem with error codes, so a failed call there ends in an empty or false
 * result.
 */
#include "library/file_access.h"

#include "platform/regular_file.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/utf8.h"

namespace zol {

namespace fs = std::filesystem;

namespace {

fs::path nativePath(const std::wstring& p) { return fs::path(wideToUtf8(p)); }

// FILETIME counts from 1601; Unix time from 1970: 11 644 473 600 s apart.
constexpr int64_t kFiletimeUnixOffset = 116444736000000000LL;

} // namespace

// One stat per question: the load asks this of every record of the library.
bool fileSizeAndTime(const std::wstring& path, int64_t& size, int64_t& mtime) {
    platform::PathInfo info;
    if (path.empty() || !platform::statPath(wideToUtf8(path), info) || info.isFolder) return false;
    // A pipe or device still succeeds here, with size 0; only folders and failed queries return
    // false.
    size = info.isRegular ? info.size : 0;
    // Nanoseconds become 100 ns units before the shift: one second after 1970 gives 10 000 000 +
    // 116444736000000000 = 116444736010000000.
    mtime = info.mtimeNs / 100 + kFiletimeUnixOffset;
    return true;
}

bool isExistingFolder(const std::wstring& path) {
    platform::PathInfo info;
    return !path.empty() && platform::statPath(wideToUtf8(path), info) && info.isFolder;
}

bool folderDevice(const std::wstring& path, uint64_t& device) {
    platform::PathInfo info;
    if (path.empty() || !platform::statPath(wideToUtf8(path), info)) return false;
    device = info.device;
    return true;
}

bool isExistingFile(const std::wstring& path) {
    platform::PathInfo info;
    return !path.empty() && platform::statPath(wideToUtf8(path), info) && info.isRegular;
}

bool folderReadable(const std::wstring& path) {
    return isExistingFolder(path) && ::access(wideToUtf8(path).c_str(), R_OK | X_OK) == 0;
}

FILE* openForReading(const std::wstring& path) {
    if (path.empty()) return nullptr;
    return platform::openRegularFile(wideToUtf8(path));
}

std::wstring realPathOf(const std::wstring& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const fs::path real = fs::canonical(nativePath(path), ec);
    if (ec) return {};
    return platform::pathFromNative(real.string());
}

std::vector<DirEntry> listFolder(const std::wstring& folder) {
    std::vector<DirEntry> out;
    std::error_code ec;
    fs::directory_iterator it(nativePath(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        // A failure while stepping ends the listing but keeps the entries gathered so far.
        if (ec) break;
        DirEntry e;
        // The name's own bytes, also when they are not UTF-8, so the path names the file.
        e.name = platform::pathFromNative(it->path().filename().string());
        e.path = joinPath(folder, e.name);
        // Kept apart from ec so that one odd entry cannot end the loop. A dangling link comes out
        // with isSymlink true and both other flags false.
        std::error_code ec2;
        e.isSymlink = it->is_symlink(ec2);
        e.isFolder = it->is_directory(ec2);
        e.isFile = it->is_regular_file(ec2);
        out.push_back(std::move(e));
    }
    return out;
}

bool removeFile(const std::wstring& path) {
    std::error_code ec;
    // False also when there was nothing at the path to delete.
    return fs::remove(nativePath(path), ec);
}

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace zol
