// The loader's VirtualDJ grid look-up: its 30-s check window on an injected clock, the usable
// tempo bounds, the order among records of one file, and the real track loader taking the grid.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

#include "analysis/track_loader.h"
#include "app/app.h"
#include "tests/fixtures/audio_fixtures.h"
#include "vdj/vdj_lookup.h"

namespace zol {
namespace {

using fixtures::TempDir;
using namespace std::chrono_literals;

std::string songXml(const std::string& path, const std::string& bpm, const std::string& firstBeat) {
    std::string s = "<Song FilePath=\"" + path + "\">";
    if (!bpm.empty()) s += "<Scan Bpm=\"" + bpm + "\"/>";
    if (!firstBeat.empty()) s += "<Poi Pos=\"" + firstBeat + "\" Type=\"beatgrid\"/>";
    return s + "</Song>";
}

std::string databaseXml(const std::string& songs) {
    return "<?xml version=\"1.0\"?>\n<VirtualDJ_Database Version=\"8\">\n" + songs + "\n</VirtualDJ_Database>\n";
}

class VdjLookupTest : public ::testing::Test {
protected:
    TempDir dir;
    uint64_t nowMs = 1000000;
    std::vector<VdjDatabase> dbs;
    VdjLookup lookup;
    void SetUp() override {
        lookup.clock = [this] { return nowMs; };
        lookup.finder = [this] { return dbs; };
    }
    std::wstring write(const std::string& name, const std::string& text) {
        EXPECT_TRUE(fixtures::writeText(dir.file(name), text));
        return dir.wfile(name);
    }
    void addDatabase(const std::string& name, const std::string& text) {
        const std::wstring p = write(name, text);
        dbs.push_back(VdjDatabase{p, dir.wfile("")});
    }
    double bpmOf(const std::wstring& path) {
        VdjSong s;
        return lookup.lookup(path, s) ? s.bpm : 0.0;
    }
};

TEST_F(VdjLookupTest, RewriteIsUnseenWithinThirtySecondsAndSeenAfter) {
    addDatabase("database.xml", databaseXml(songXml("/m/a.wav", "120", "0.1")));
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/a.wav"), 120.0);
    write("database.xml", databaseXml(songXml("/m/a.wav", "125.5", "0.1")));
    nowMs += 10000;
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/a.wav"), 120.0);
    nowMs += 19999;  // 29 999 ms after the first check: still inside the window
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/a.wav"), 120.0);
    nowMs += 1;
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/a.wav"), 125.5);
    // A deleted database: at the next check its songs are gone, the others are reparsed.
    dbs.clear();
    nowMs += 30000;
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/a.wav"), 0.0);
    EXPECT_TRUE(lookup.loaded);
}

TEST_F(VdjLookupTest, UsableTempoBoundsAndFirstBeat) {
    addDatabase("database.xml", databaseXml(songXml("/m/30.wav", "30", "0") + songXml("/m/300.wav", "300", "0") +
                                            songXml("/m/3001.wav", "30.01", "0") +
                                            songXml("/m/29999.wav", "299.99", "0") +
                                            songXml("/m/nobeat.wav", "128", "")));
    EXPECT_EQ(bpmOf(L"/m/30.wav"), 0.0);
    EXPECT_EQ(bpmOf(L"/m/300.wav"), 0.0);
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/3001.wav"), 30.01);
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/29999.wav"), 299.99);
    EXPECT_EQ(bpmOf(L"/m/nobeat.wav"), 0.0);
    // Case of ASCII letters and "\" against "/" do not matter.
    EXPECT_DOUBLE_EQ(bpmOf(L"\\M\\3001.WAV"), 30.01);
    VdjSong untouched;
    untouched.title = "sin tocar";
    EXPECT_FALSE(lookup.lookup(L"/m/otra.wav", untouched));
    EXPECT_EQ(untouched.title, "sin tocar");
}

TEST_F(VdjLookupTest, FirstUsableRecordWinsAcrossDatabases) {
    addDatabase("uno.xml", databaseXml(songXml("/m/a.wav", "", "0.5") + songXml("/m/b.wav", "121", "0")));
    addDatabase("roto.xml", "esto no es una base de datos");
    addDatabase("dos.xml", databaseXml(songXml("/m/a.wav", "124", "0.5") + songXml("/m/b.wav", "122", "0") +
                                       songXml("/m/c.wav", "126", "0")));
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/a.wav"), 124.0);  // the first has no tempo: the second answers
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/b.wav"), 121.0);  // both usable: the earlier database wins
    EXPECT_DOUBLE_EQ(bpmOf(L"/m/c.wav"), 126.0);  // a damaged database does not hide the others
    EXPECT_EQ(lookup.songs.size(), 5u);
}

// Two files that differ only in case: a record of one never answers for the other; with one
// file left, VirtualDJ's case-blind path finds it again.
TEST_F(VdjLookupTest, CasePairAnswersOnlyForTheExactFile) {
    std::filesystem::create_directories(dir.file("m"));
    const std::string big = dir.file("m/Intro.mp3"), small = dir.file("m/intro.mp3");
    ASSERT_TRUE(fixtures::writeText(big, "a"));
    ASSERT_TRUE(fixtures::writeText(small, "b"));
    addDatabase("database.xml", databaseXml(songXml(small, "120", "0.5")));
    EXPECT_DOUBLE_EQ(bpmOf(fixtures::widen(small)), 120.0);
    EXPECT_EQ(bpmOf(fixtures::widen(big)), 0.0);
    ASSERT_EQ(::unlink(small.c_str()), 0);
    EXPECT_DOUBLE_EQ(bpmOf(fixtures::widen(big)), 120.0);
}

// This year's database keeps the grid only in Scan: its Phase gives the first beat, and the
// look-up takes it; a dotted spelling of the file finds the same record.
TEST_F(VdjLookupTest, ScanPhaseIsAUsableGrid) {
    addDatabase("database.xml",
                "<VirtualDJ_Database Version=\"2026\"><Song FilePath=\"/m/a.wav\"><Infos SongLength=\"428.25\"/>"
                "<Scan Version=\"801\" Bpm=\"0.447778\" Phase=\"57.559456\"/></Song>"
                "<Song FilePath=\"/m/b.wav\"><Scan Bpm=\"0.447778\" Phase=\"500\"/><Infos SongLength=\"428.25\"/>"
                "</Song></VirtualDJ_Database>");
    VdjSong s;
    ASSERT_TRUE(lookup.lookup(L"/m/./x/../a.wav", s));
    EXPECT_NEAR(s.firstBeat, 0.243872, 0.001);
    EXPECT_NEAR(s.bpm, 60.0 / 0.447778, 1e-9);
    EXPECT_EQ(bpmOf(L"/m/b.wav"), 0.0);  // its phase lies past the song's end: no first beat
    EXPECT_EQ(bpmOf(L"/m/../../a.wav"), 0.0);
}

// ---- With the real track loader

LoadResult waitForResult(TrackLoader& loader) {
    LoadResult r;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!loader.takeResult(r)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the load never finished";
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    return r;
}

TEST(VdjLookupLoader, LoaderTakesTheGridOnlyWhenAsked) {
    TempDir dir;
    const std::string wav = fixtures::writeAudioFile(dir, "clicks.wav", fixtures::makeClicks(100.0, 12.0));
    ASSERT_FALSE(wav.empty());
    ASSERT_TRUE(fixtures::writeText(dir.file("database.xml"),
                                    databaseXml(songXml(wav, "0.468750", "0.25"))));
    auto cache = std::make_shared<VdjLookup>();
    const std::wstring xml = dir.wfile("database.xml");
    cache->finder = [xml] { return std::vector<VdjDatabase>{VdjDatabase{xml, L""}}; };
    TrackLoader loader;
    loader.gridLookup = App::lookupVdjGrid(cache);

    for (const bool use : {true, false}) {
        LoadRequest req;
        req.deck = 0;
        req.path = fixtures::widen(wav);
        req.useVdjGrid = use ? 1 : 0;
        loader.request(std::move(req));
        const LoadResult r = waitForResult(loader);
        ASSERT_TRUE(r.track) << r.error;
        if (use) {
            EXPECT_DOUBLE_EQ(r.track->bpm, 128.0);
            EXPECT_NEAR(r.track->firstBeat, 0.25, 1e-9);
            EXPECT_EQ(r.track->gridSource, GridVdjTakenOver);
        } else {
            EXPECT_NEAR(r.track->bpm, 100.0, 0.5);
            EXPECT_EQ(r.track->gridSource, GridDetected);
        }
    }
}

}  // namespace
}  // namespace zol
