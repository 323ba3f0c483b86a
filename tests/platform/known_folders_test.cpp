#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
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

// The user-dirs file is read only when it is a regular file of at most 64 KB: a pipe, a link to
// /dev/zero, a folder or a longer file count as no file (the English names under $HOME), at once.
TEST(KnownFolders, UserDirsThatIsNotAFileOrTooLongIsPassedOver) {
    EnvGuard home("HOME"), config("XDG_CONFIG_HOME");
    char tmpl[] = "/tmp/zol_home_XXXXXX";
    const std::string h = mkdtemp(tmpl);
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/cfg").c_str(), 1);
    mkdir((h + "/cfg").c_str(), 0755);
    const std::string file = h + "/cfg/user-dirs.dirs";
    const std::string entry = "XDG_MUSIC_DIR=\"$HOME/Mi musica\"\n";
    const std::vector<std::function<void()>> shapes = {
        [&] { mkfifo(file.c_str(), 0644); },
        [&] { symlink("/dev/zero", file.c_str()); },
        [&] { mkdir(file.c_str(), 0755); },
        [&] { std::ofstream(file) << std::string(64 * 1024, '#') << "\n" << entry; },
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        std::filesystem::remove_all(file);
        shapes[i]();
        EXPECT_EQ(knownFolder(KnownFolder::Music, false), h + "/Music") << i;
        EXPECT_EQ(userDirsEntry("XDG_MUSIC_DIR"), "") << i;
    }
    std::filesystem::remove_all(file);
    std::ofstream(file) << std::string(1000, '#') << "\n" << entry;
    EXPECT_EQ(knownFolder(KnownFolder::Music, false), h + "/Mi musica");
}

// Without HOME the home is the account's (ZOL_ACCOUNT_HOME stands in for the password entry);
// an entry without a folder gives none.
TEST(KnownFolders, WithoutHomeTheAccountsEntryNamesIt) {
    EnvGuard home("HOME"), data("XDG_DATA_HOME"), config("XDG_CONFIG_HOME"), account("ZOL_ACCOUNT_HOME");
    char tmpl[] = "/tmp/zol_home_XXXXXX";
    const std::string h = mkdtemp(tmpl);
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("ZOL_ACCOUNT_HOME", h.c_str(), 1);
    EXPECT_EQ(homeFolder(), h);
    EXPECT_EQ(knownFolder(KnownFolder::RoamingAppData, false), h + "/.local/share");
    for (const char* none : {"", "relativo", "/no/existe"}) {
        setenv("ZOL_ACCOUNT_HOME", none, 1);
        EXPECT_EQ(homeFolder(), "") << none;
        EXPECT_EQ(knownFolder(KnownFolder::RoamingAppData, false), "") << none;
        EXPECT_EQ(knownFolder(KnownFolder::Music, false), "") << none;
    }
    // The real entry of the account running the test is a folder, or none.
    unsetenv("ZOL_ACCOUNT_HOME");
    const std::string real = homeFolder();
    if (!real.empty()) {
        struct stat st {};
        EXPECT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

} // namespace
} // namespace zol::platform
