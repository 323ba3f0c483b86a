#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace zol::platform {
namespace {

// Restores an environment variable when the test ends.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    explicit EnvGuard(const char* n) : name(n), old(environmentValue(n)) {}
    ~EnvGuard() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

bool isDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(KnownFolders, XdgDataHomeAndUserDirs) {
    EnvGuard home("HOME"), data("XDG_DATA_HOME"), config("XDG_CONFIG_HOME");
    char tmpl[] = "/tmp/zol_home_XXXXXX";
    const std::string h = mkdtemp(tmpl);
    setenv("HOME", h.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(knownFolder(KnownFolder::RoamingAppData, true), h + "/.local/share");
    EXPECT_TRUE(isDir(h + "/.local/share"));
    // No user-dirs.dirs: the English names under $HOME.
    EXPECT_EQ(knownFolder(KnownFolder::Music, false), h + "/Music");
    EXPECT_FALSE(isDir(h + "/Music"));

    mkdir((h + "/.config").c_str(), 0755);
    std::ofstream(h + "/.config/user-dirs.dirs") << "# comment\nXDG_MUSIC_DIR=\"$HOME/M\xC3\xBAsica\"\n"
                                                    "XDG_DOWNLOAD_DIR=\"/srv/bajadas/\"\nXDG_DESKTOP_DIR=\"relative\"\n";
    EXPECT_EQ(knownFolder(KnownFolder::Music, true), h + "/M\xC3\xBAsica");
    EXPECT_TRUE(isDir(h + "/M\xC3\xBAsica"));
    EXPECT_EQ(knownFolder(KnownFolder::Downloads, false), "/srv/bajadas");
    EXPECT_EQ(knownFolder(KnownFolder::Desktop, false), h + "/Desktop"); // relative entries are refused

    setenv("XDG_DATA_HOME", (h + "/datos").c_str(), 1);
    EXPECT_EQ(knownFolder(KnownFolder::RoamingAppData, true), h + "/datos");
    EXPECT_TRUE(isDir(h + "/datos"));
}

} // namespace
} // namespace zol::platform
