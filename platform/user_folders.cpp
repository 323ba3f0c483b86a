#include "platform/user_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/known_folders.h"
#include "platform/utf8.h"

namespace zol {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The known-folder module has no entry for videos: XDG_VIDEOS_DIR is read here the same way.
std::string videosFolder() {
    const char* homeVar = std::getenv("HOME");
    const std::string home = (homeVar && *homeVar) ? homeVar : "";
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else if (!home.empty()) {
        config = home + "/.config";
    }
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_VIDEOS_DIR=";
        while (std::getline(in, line)) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
            std::string value = line.substr(start + key.size());
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (value.rfind("$HOME", 0) == 0) {
                if (home.empty()) return {};
                value = home + value.substr(5);
            }
            if (value.empty() || value.front() != '/') return {};
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            return value;
        }
    }
    return home.empty() ? std::string() : home + "/Videos";
}

}  // namespace

std::wstring userFolderPath(unsigned index) {
    std::string path;
    switch (index) {
    case 0: path = platform::knownFolder(platform::KnownFolder::Desktop, false); break;
    case 1: path = platform::knownFolder(platform::KnownFolder::Music, false); break;
    case 2: path = platform::knownFolder(platform::KnownFolder::Downloads, false); break;
    case 3: path = platform::knownFolder(platform::KnownFolder::Documents, false); break;
    case 4: path = videosFolder(); break;
    default: return {};
    }
    return isFolder(path) ? platform::pathFromNative(path) : std::wstring();
}

}  // namespace zol
