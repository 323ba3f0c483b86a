#include "platform/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/utf8.h"

extern char** environ;

namespace zol::platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool existsUtf8(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string parentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? std::string("/") : p.substr(0, cut);
}

void openWithDesktop(const std::string& absolutePath) {
    if (!existsUtf8(absolutePath)) return;
    const std::string opener = findExecutable("xdg-open");
    if (opener.empty()) return;
    spawnDetached(opener, {absolutePath});
}

}  // namespace

std::string findExecutable(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* pathVar = std::getenv("PATH");
    if (pathVar == nullptr) return {};
    const std::string folders = pathVar;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string dir = folders.substr(start, end - start);
        // An empty PATH entry means the current folder; only absolute folders are trusted.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string absoluteUtf8(const std::wstring& path) {
    std::string p = utf32ToUtf8(path);
    if (p.empty() || p[0] == '/') return p;
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
    std::string cwd = buffer;
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + p;
}

}  // namespace zol::platform

namespace zol {

void shellOpen(const std::wstring& path) {
    if (path.empty()) return;
    platform::openWithDesktop(platform::absoluteUtf8(path));
}

void revealInExplorer(const std::wstring& path) {
    if (path.empty()) return;
    const std::string absolute = platform::absoluteUtf8(path);
    if (!platform::existsUtf8(absolute)) return;
    // The desktop has no portable "select this item" request: its folder is opened instead.
    platform::openWithDesktop(platform::parentOf(absolute));
}

}  // namespace zol
