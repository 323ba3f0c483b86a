#include "library/file_access.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/utf8.h"

namespace zol {

namespace fs = std::filesystem;

namespace {

fs::path nativePath(const std::wstring& p) { return fs::path(wideToUtf8(p)); }

// FILETIME counts from 1601; Unix time from 1970: 11 644 473 600 s apart.
constexpr int64_t kFiletimeUnixOffset = 116444736000000000LL;

} // namespace

bool fileSizeAndTime(const std::wstring& path, int64_t& size, int64_t& mtime) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::path p = nativePath(path);
    fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
    uintmax_t n = fs::file_size(p, ec);
    if (ec) n = 0;
    auto t = fs::last_write_time(p, ec);
    if (ec) return false;
    auto sys = std::chrono::file_clock::to_sys(t);
    int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count() / 100;
    size = int64_t(n);
    mtime = ticks + kFiletimeUnixOffset;
    return true;
}

bool isExistingFolder(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(nativePath(path), ec);
}

bool isExistingFile(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(nativePath(path), ec);
}

FILE* openForReading(const std::wstring& path) {
    if (path.empty()) return nullptr;
    std::error_code ec;
    if (fs::is_directory(nativePath(path), ec)) return nullptr;
    return std::fopen(wideToUtf8(path).c_str(), "rb");
}

std::vector<DirEntry> listFolder(const std::wstring& folder) {
    std::vector<DirEntry> out;
    std::error_code ec;
    fs::directory_iterator it(nativePath(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        DirEntry e;
        // The name's own bytes, also when they are not UTF-8, so the path names the file.
        e.name = platform::pathFromNative(it->path().filename().string());
        e.path = joinPath(folder, e.name);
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
    return fs::remove(nativePath(path), ec);
}

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace zol
