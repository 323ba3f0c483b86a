#include "platform/known_folders.h"

#include "platform/regular_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zol::platform {

namespace {

std::string userFolder(const char* key, const char* fallbackName) {
    std::string dir = userDirsEntry(key);
    if (!dir.empty()) return dir;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/" + fallbackName;
}

} // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home);
    // No HOME (a start from a service or "env -i"): the account's own entry names it. Tests name
    // the entry's home with ZOL_ACCOUNT_HOME (empty: an account without one).
    if (const char* stand = std::getenv("ZOL_ACCOUNT_HOME")) {
        struct stat st {};
        return stand[0] == '/' && ::stat(stand, &st) == 0 && S_ISDIR(st.st_mode) ? std::string(stand) : std::string();
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') return {};
    std::string dir = found->pw_dir;
    // "/nonexistent" and the like: an account without a home of its own.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return dir;
}

// Reads one entry of user-dirs.dirs: lines of the form XDG_MUSIC_DIR="$HOME/Música".
std::string userDirsPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/user-dirs.dirs";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config/user-dirs.dirs";
}

std::string userDirsEntry(const char* key) {
    const std::string path = userDirsPath();
    std::string text;
    if (path.empty() || readRegularFile(path, kUserDirsFileLimit, text) != OpenResult::Opened) return {};
    const std::string prefix = std::string(key) + "=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            const std::string home = homeFolder();
            if (home.empty()) return {};
            value = home + value.substr(5);
        }
        // Only absolute paths count; the format allows nothing else.
        if (value.empty() || value.front() != '/') return {};
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return {};
}

std::optional<std::string> environmentValue(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void makeFolder(const std::string& pathUtf8) {
    if (!pathUtf8.empty()) ::mkdir(pathUtf8.c_str(), 0755);
}

bool makeFolders(const std::string& pathUtf8) {
    if (pathUtf8.empty()) return false;
    struct stat st {};
    for (size_t at = pathUtf8.find('/', 1);; at = pathUtf8.find('/', at + 1)) {
        const std::string part = pathUtf8.substr(0, at);
        if (::stat(part.c_str(), &st) != 0) ::mkdir(part.c_str(), 0755);
        if (at == std::string::npos) break;
    }
    return ::stat(pathUtf8.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool folderWritable(const std::string& pathUtf8) {
    if (pathUtf8.empty()) return false;
    const std::string probe = pathUtf8 + "/.escritura-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "x", 1) == 1;
    ::close(fd);
    ::unlink(probe.c_str());
    return ok;
}

std::string knownFolder(KnownFolder which, bool create) {
    std::string dir;
    switch (which) {
    case KnownFolder::RoamingAppData:
    case KnownFolder::LocalAppData:
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
            dir = xdg;
        } else if (const std::string home = homeFolder(); !home.empty()) {
            dir = home + "/.local/share";
            if (create) {
                makeFolder(home + "/.local");
            }
        }
        break;
    case KnownFolder::Music: dir = userFolder("XDG_MUSIC_DIR", "Music"); break;
    case KnownFolder::Documents: dir = userFolder("XDG_DOCUMENTS_DIR", "Documents"); break;
    case KnownFolder::Desktop: dir = userFolder("XDG_DESKTOP_DIR", "Desktop"); break;
    case KnownFolder::Downloads: dir = userFolder("XDG_DOWNLOAD_DIR", "Downloads"); break;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (create) makeFolder(dir);
    return dir;
}

} // namespace zol::platform
