#include "app/data_dir.h"

#include "app/text.h"
#include "tests/app/app_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <vector>

namespace zol {
namespace {

bool isDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class DataDirTest : public ::testing::Test {
protected:
    test::EnvGuard dataDirVar{"ZOL_DATA_DIR"}, xdgData{"XDG_DATA_HOME"}, home{"HOME"}, xdgConfig{"XDG_CONFIG_HOME"};
    std::string root = test::makeTempDir("zol_datadir");
    void SetUp() override {
        xdgData.set(root + "/xdg");
        home.set(root);
        xdgConfig.set(root + "/config");
    }
};

TEST_F(DataDirTest, EnvironmentValueOrTheDefaultFolder) {
    const std::string fallback = root + "/xdg/TaveloDJ";
    const std::string v259 = root + "/" + std::string(259 - root.size() - 1, 'd');
    const std::string v260 = v259 + "e";
    ASSERT_EQ(utf8ToWide(v259).size(), 259u);
    const struct {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {std::nullopt, fallback},
        {std::string(), fallback},
        {v260, fallback},
        {v259, v259},
        {root + "/con-barra/", root + "/con-barra/"},             // returned unchanged
        {root + "/falta/padre/hijo", root + "/falta/padre/hijo"}, // made with its missing parents
        {std::string("relativo"), std::string("relativo")},       // not made absolute
    };
    for (const auto& c : cases) {
        if (c.value) dataDirVar.set(*c.value);
        else dataDirVar.unset();
        EXPECT_EQ(wideToUtf8(dataDir()), c.expected) << (c.value ? *c.value : "(unset)");
    }
    EXPECT_TRUE(isDir(fallback));
    EXPECT_TRUE(isDir(v259));
    EXPECT_TRUE(isDir(root + "/con-barra"));
    EXPECT_TRUE(isDir(root + "/falta/padre/hijo"));
    rmdir("relativo");
}

TEST_F(DataDirTest, AWritableFolderGivesNoMessage) {
    dataDirVar.set(root + "/datos");
    EXPECT_EQ(unwritableDataDirMessage(), "");
    EXPECT_TRUE(isDir(root + "/datos"));
    // The probe leaves nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/datos"), {}), 0);
}

TEST_F(DataDirTest, AFolderThatCannotBeMadeOrWrittenIsSaid) {
    // Under a plain file no folder can ever be made, whoever runs the test.
    test::writeFile(root + "/archivo", "x");
    std::vector<std::string> cases = {root + "/archivo/datos"};
    // Permission bits stop only an ordinary user (root writes through them).
    if (geteuid() != 0) {
        mkdir((root + "/solo-lectura").c_str(), 0755);
        mkdir((root + "/solo-lectura/datos").c_str(), 0755);
        chmod((root + "/solo-lectura/datos").c_str(), 0555);
        cases.push_back(root + "/solo-lectura/datos");
    }
    for (const std::string& dir : cases) {
        dataDirVar.set(dir);
        EXPECT_EQ(unwritableDataDirMessage(),
                  "No se puede escribir en la carpeta de datos «" + dir + "»: los cambios no se guardarán.");
    }
    if (geteuid() != 0) chmod((root + "/solo-lectura/datos").c_str(), 0755);
}

TEST_F(DataDirTest, RecordingsFolderInsideMusic) {
    EXPECT_EQ(wideToUtf8(defaultRecordingsDir()), root + "/Music/DJ Brumo Quintes - Grabaciones");
    EXPECT_TRUE(isDir(root + "/Music/DJ Brumo Quintes - Grabaciones"));
    mkdir((root + "/Musica").c_str(), 0755);
    mkdir((root + "/config").c_str(), 0755);
    test::writeFile(root + "/config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musica\"\n");
    EXPECT_EQ(wideToUtf8(defaultRecordingsDir()), root + "/Musica/DJ Brumo Quintes - Grabaciones");
    EXPECT_TRUE(isDir(root + "/Musica/DJ Brumo Quintes - Grabaciones"));
}

TEST_F(DataDirTest, UnnamedKnownFolderFallsBackToTheCurrentDirectory) {
    home.unset();
    xdgData.unset();
    EXPECT_EQ(wideToUtf8(knownFolderPath(KnownFolder::Music, L"sub-zol-test")), "./sub-zol-test");
    rmdir("sub-zol-test");
}

} // namespace
} // namespace zol
