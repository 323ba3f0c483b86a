// The database search with a fake HOME, XDG folders and mounts table, the environment reader's
// length limit and the path key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "tests/fixtures/audio_fixtures.h"
#include "vdj/vdj_discovery.h"

namespace zol {
namespace {

using fixtures::TempDir;

// Sets variables for one test and puts the old values back.
class EnvGuard {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        unsetenv(name);
    }
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class VdjDiscoveryTest : public ::testing::Test {
protected:
    TempDir home;
    TempDir media;
    EnvGuard env;
    void SetUp() override {
        env.set("HOME", home.path);
        env.set("XDG_DATA_HOME", home.path + "/.local/share");
        env.set("XDG_CONFIG_HOME", home.path + "/.config");
        env.unset("XDG_DOCUMENTS_DIR");
        env.unset("ZOL_VDJ_DIR");
    }
    void database(const std::string& folder) {
        ASSERT_TRUE(platform::makeFolders(folder));
        ASSERT_TRUE(fixtures::writeText(folder + "/database.xml", "<VirtualDJ_Database/>"));
    }
    // The drives of a fake mounts table, moved under a temporary folder so the test can put
    // files on them (their kinds stay those the table gives).
    std::vector<DriveInfo> mounts() const {
        std::vector<DriveInfo> drives = platform::drivesFromMounts(
            "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/ana/USB vfat rw 0 0\nnas:/m /mnt/nas nfs rw 0 0\n"
            "/dev/sr0 /media/ana/CD iso9660 ro 0 0\n");
        EXPECT_EQ(drives.size(), 4u);
        for (DriveInfo& d : drives) d.path = fixtures::widen(media.path) + (d.path == L"/" ? L"" : d.path);
        return drives;
    }
};

TEST_F(VdjDiscoveryTest, SettingNamingTheDocumentsFolderGivesOneEntryFirstInItsOwnText) {
    const std::string docs = home.path + "/Documents/VirtualDJ";
    database(docs);
    for (const std::string& setting :
         {home.path + "/Documents/./VirtualDJ", home.path + "//Documents//VirtualDJ/", docs}) {
        env.set("ZOL_VDJ_DIR", setting);
        const std::vector<VdjDatabase> found = findVdjDatabases({});
        ASSERT_EQ(found.size(), 1u) << setting;
        EXPECT_EQ(found[0].folder, fixtures::widen(setting));
        EXPECT_EQ(found[0].xmlPath, fixtures::widen(setting) + L"/database.xml");
    }
    env.unset("ZOL_VDJ_DIR");
    const std::vector<VdjDatabase> found = findVdjDatabases({});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folder, fixtures::widen(docs));
}

TEST_F(VdjDiscoveryTest, DataFoldersOneDriveAndMountsInOrder) {
    database(home.path + "/OneDrive/Documentos/VirtualDJ");
    database(home.path + "/.local/share/VirtualDJ");
    database(media.path + "/media/ana/USB/VirtualDJ");
    database(media.path + "/mnt/nas/VirtualDJ");  // network and optical mounts are never probed
    database(media.path + "/media/ana/CD/VirtualDJ");
    const std::vector<VdjDatabase> found = findVdjDatabases(mounts());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].folder, fixtures::widen(home.path + "/OneDrive/Documentos/VirtualDJ"));
    EXPECT_EQ(found[1].folder, fixtures::widen(home.path + "/.local/share/VirtualDJ"));
    EXPECT_EQ(found[2].folder, fixtures::widen(media.path + "/media/ana/USB/VirtualDJ"));
    // Nothing anywhere: an empty list.
    EnvGuard none;
    none.set("HOME", media.path + "/nadie");
    none.set("XDG_DATA_HOME", media.path + "/nadie/share");
    EXPECT_TRUE(findVdjDatabases({}).empty());
}

TEST_F(VdjDiscoveryTest, AFolderNamedDatabaseXmlCountsAsFound) {
    ASSERT_TRUE(platform::makeFolders(home.path + "/Documents/VirtualDJ/database.xml"));
    EXPECT_EQ(findVdjDatabases({}).size(), 1u);
}

TEST_F(VdjDiscoveryTest, EnvironmentValuesOf1024CharactersCountAsUnset) {
    env.set("ZOL_PRUEBA_LARGA", std::string(1023, 'x'));
    EXPECT_EQ(envVar(L"ZOL_PRUEBA_LARGA").size(), 1023u);
    env.set("ZOL_PRUEBA_LARGA", std::string(1024, 'x'));
    EXPECT_TRUE(envVar(L"ZOL_PRUEBA_LARGA").empty());
    env.set("ZOL_PRUEBA_LARGA", "");
    EXPECT_TRUE(envVar(L"ZOL_PRUEBA_LARGA").empty());
    env.unset("ZOL_PRUEBA_LARGA");
    EXPECT_TRUE(envVar(L"ZOL_PRUEBA_LARGA").empty());
}

TEST(VdjPathKey, LowersAsciiOnlyAndTurnsSlashes) {
    EXPECT_EQ(pathKey(L"D:/Música/ÁLBUM/Intro.MP3"), L"d:\\música\\Álbum\\intro.mp3");
    EXPECT_EQ(pathKey(L"/home/Ana//./x.mp3"), L"\\home\\ana\\\\.\\x.mp3");
    EXPECT_EQ(pathKey(L""), L"");
}

}  // namespace
}  // namespace zol
