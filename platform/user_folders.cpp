#include "platform/user_folders.h"

#include <sys/stat.h>


#include "platform/known_folders.h"
#include "platform/utf8.h"

namespace zol {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The known-folder module has no entry for videos: XDG_VIDEOS_DIR is asked here.
std::string videosFolder() {
    const std::string dir = platform::userDirsEntry("XDG_VIDEOS_DIR");
    if (!dir.empty()) return dir;
    const std::string home = platform::homeFolder();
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
