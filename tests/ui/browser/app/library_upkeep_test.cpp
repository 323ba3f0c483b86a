// Relocation and clean-up of the collection on real folders: a file moved to another root keeps
// its cues, grid, key and rating through the whole-PC scan, and the records of a root that is
// absent (an unplugged drive) survive the clean-up that drops deleted files.
#include "tests/ui/browser/tree_test_app.h"
#include "ui/windows/dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zol {
namespace {

namespace fs = std::filesystem;

class LibraryUpkeepTest : public browsertest::TreeAppTest {
protected:
    fixtures::TempDir home;
    std::optional<std::string> oldHome, oldConfig;

    // The whole-PC scan also walks the user's music folders: they are the test's own.
    void SetUp() override {
        if (const char* v = std::getenv("HOME")) oldHome = v;
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) oldConfig = v;
        setenv("HOME", home.path.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        browsertest::TreeAppTest::SetUp();
    }
    void TearDown() override {
        browsertest::TreeAppTest::TearDown();
        if (oldHome) setenv("HOME", oldHome->c_str(), 1);
        else unsetenv("HOME");
        if (oldConfig) setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    }

    bool known(const std::string& file) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        return app->library.find(utf8ToWide(file)) != nullptr;
    }
    void addRoot(const std::string& folder) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.roots.push_back(utf8ToWide(folder));
    }
    // A record of a real file as a scan and the user left it.
    void addKnown(const std::string& file) {
        LibraryTrack t = app->library.makeTrack(utf8ToWide(file));
        t.bpm = 124.0;
        t.anchor = 0.25;
        t.analyzed = true;
        t.key = 9;
        t.keyAnalyzed = true;
        t.rating = 4;
        t.hotCues[2] = 12.5;
        t.cue = 1.5;
        t.refreshSearchText();
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
    }
};

TEST_F(LibraryUpkeepTest, AFileMovedToAnotherRootKeepsItsDataAfterTheScan) {
    const std::string a = home.path + "/discos/A", b = home.path + "/discos/B";
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_FALSE(fixtures::writeAudioFile(home, "discos/A/tema.wav", fixtures::makeSine(330.0, 0.3)).empty());
    // A keeps music of its own: an emptied root would be taken for an unplugged drive.
    ASSERT_FALSE(fixtures::writeAudioFile(home, "discos/A/otro.wav", fixtures::makeSine(440.0, 0.3)).empty());
    addRoot(a);
    addRoot(b);
    addKnown(a + "/tema.wav");
    const int32_t set = playlist("Set", {utf8ToWide(a + "/tema.wav")});
    fs::rename(a + "/tema.wav", b + "/tema.wav");

    // Nothing the scan has not seen yet is dropped before it runs.
    const int32_t adjusted = app->relocateLibrary();
    EXPECT_EQ(adjusted, 0);
    waitForScan();
    ASSERT_FALSE(app->library.scanning.load());

    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    EXPECT_EQ(app->library.find(utf8ToWide(a + "/tema.wav")), nullptr);
    const LibraryTrack* t = app->library.find(utf8ToWide(b + "/tema.wav"));
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->bpm, 124.0);
    EXPECT_DOUBLE_EQ(t->anchor, 0.25);
    EXPECT_EQ(t->key, 9);
    EXPECT_EQ(t->rating, 4);
    EXPECT_DOUBLE_EQ(t->hotCues[2], 12.5);
    EXPECT_FALSE(t->missing);
    // The playlist follows the file.
    EXPECT_EQ(app->library.playlists[size_t(set)].paths, (std::vector<std::wstring>{utf8ToWide(b + "/tema.wav")}));
}

TEST_F(LibraryUpkeepTest, CleanUpKeepsTheRecordsOfAnAbsentRoot) {
    const std::string here = home.path + "/aqui", away = home.path + "/usb-desenchufado";
    fs::create_directories(here);
    ASSERT_FALSE(fixtures::writeAudioFile(home, "aqui/sigue.wav", fixtures::makeSine(330.0, 0.3)).empty());
    ASSERT_FALSE(fixtures::writeAudioFile(home, "aqui/borrada.wav", fixtures::makeSine(330.0, 0.3)).empty());
    addRoot(here);
    addRoot(away);
    addKnown(here + "/sigue.wav");
    addKnown(here + "/borrada.wav");
    fs::remove(here + "/borrada.wav");
    {
        // Records of the unplugged drive, with the user's work on them.
        browsertest::Record r;
        r.path = utf8ToWide(away + "/set/uno.mp3");
        r.title = "Uno";
        r.bpm = 128.0;
        add(r);
        r.path = utf8ToWide(away + "/dos.mp3");
        add(r);
    }
    ui::setDialogHook([](const ui::DialogRequest&) {
        ui::DialogAnswer a;
        a.accepted = true;
        return a;
    });
    const int32_t dropped = app->cleanMissingTracks();
    ui::setDialogHook(nullptr);
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(known(here + "/borrada.wav"));
    EXPECT_TRUE(known(here + "/sigue.wav"));
    EXPECT_TRUE(known(away + "/set/uno.mp3"));
    EXPECT_TRUE(known(away + "/dos.mp3"));
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        EXPECT_DOUBLE_EQ(app->library.find(utf8ToWide(away + "/set/uno.mp3"))->bpm, 128.0);
    }
    // The relocation's own clean-up at the end of its scan keeps them as well.
    app->relocateLibrary();
    waitForScan();
    EXPECT_TRUE(known(away + "/set/uno.mp3"));
    EXPECT_TRUE(known(away + "/dos.mp3"));
    EXPECT_TRUE(known(here + "/sigue.wav"));
}

}  // namespace
}  // namespace zol
