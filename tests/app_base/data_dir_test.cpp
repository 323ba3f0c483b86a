#include "app/data_dir.h"

#include "app/paths.h"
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

// Without HOME the account's entry names the home (ZOL_ACCOUNT_HOME stands in for it here, so
// the test never writes into the real home); without any, a folder of this run in the temporary
// folder takes the data and the recordings, never the current directory, and the user is told.
TEST_F(DataDirTest, WithoutHomeTheAccountsHomeAndWithoutAnyARunOnlyFolder) {
    test::EnvGuard account{"ZOL_ACCOUNT_HOME"}, tmp{"TMPDIR"};
    home.unset();
    xdgData.unset();
    xdgConfig.unset();
    dataDirVar.unset();
    mkdir((root + "/cuenta").c_str(), 0755);
    account.set(root + "/cuenta");
    EXPECT_EQ(wideToUtf8(dataDir()), root + "/cuenta/.local/share/TaveloDJ");
    EXPECT_TRUE(isDir(root + "/cuenta/.local/share/TaveloDJ"));
    EXPECT_EQ(wideToUtf8(defaultRecordingsDir()), root + "/cuenta/Music/DJ Brumo Quintes - Grabaciones");
    EXPECT_EQ(unwritableDataDirMessage(), "");

    mkdir((root + "/tmp").c_str(), 0755);
    tmp.set(root + "/tmp");
    for (const std::string& none : {std::string(), root + "/no-existe"}) {
        account.set(none);
        const std::string data = wideToUtf8(dataDir());
        const std::string recordings = wideToUtf8(defaultRecordingsDir());
        EXPECT_EQ(data.rfind("/", 0), 0u) << data;
        EXPECT_TRUE(isDir(data)) << data;
        EXPECT_NE(data.find("/TaveloDJ-sin-carpeta-personal-"), std::string::npos) << data;
        EXPECT_EQ(std::filesystem::path(recordings).parent_path(), std::filesystem::path(data).parent_path());
        const std::string message = unwritableDataDirMessage();
        EXPECT_EQ(message.rfind("No se encuentra la carpeta personal", 0), 0u) << message;
        EXPECT_NE(message.find(std::filesystem::path(data).parent_path().string()), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists("TaveloDJ"));
    EXPECT_FALSE(std::filesystem::exists("DJ Brumo Quintes - Grabaciones"));
}

// A folder named by the environment keeps its bytes: a Latin-1 XDG_DATA_HOME is the very folder
// the data goes into (and the one the stems' folder uses), not a sibling with U+FFFD in its name.
TEST_F(DataDirTest, FoldersFromTheEnvironmentKeepTheirBytes) {
    const std::string latin1 = root + "/m\xFAsica";
    for (const auto& [variable, expected] :
         {std::pair<const char*, std::string>{"XDG_DATA_HOME", latin1 + "/TaveloDJ"},
          std::pair<const char*, std::string>{"ZOL_DATA_DIR", latin1}}) {
        dataDirVar.unset();
        xdgData.set(root + "/xdg");
        setenv(variable, latin1.c_str(), 1);
        const std::wstring dir = dataDir();
        EXPECT_EQ(wideToUtf8(dir), expected) << variable;
        EXPECT_TRUE(isDir(expected)) << variable;
        EXPECT_EQ(wideToUtf8(joinPath(dir, L"ajustes.json")), expected + "/ajustes.json");
    }
    for (const auto& e : std::filesystem::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().find("\xEF\xBF\xBD"), std::string::npos) << e.path();
}

} // namespace
} // namespace zol
