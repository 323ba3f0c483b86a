// The database.xml reader on files the tests write: root marker, tempo and key precedence, cue
// rules, entities, malformed text, size limits and the cancel flag.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/audio_fixtures.h"
#include "vdj/vdj_reader.h"

namespace zol {
namespace {

using fixtures::TempDir;

struct ReadResult {
    bool ok = false;
    std::vector<VdjSong> songs;
    std::string error;
};

class VdjReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    ReadResult read(const std::string& text, const std::atomic<bool>* cancel = nullptr) {
        EXPECT_TRUE(fixtures::writeText(dir.file("database.xml"), text));
        ReadResult r;
        r.error = "sin tocar";
        r.ok = parseVdjDatabase(dir.wfile("database.xml"), r.songs, r.error, cancel);
        return r;
    }
    // One song with the given body inside a database.
    VdjSong one(const std::string& body, const std::string& songAttrs = "FilePath=\"/m/a.mp3\"") {
        ReadResult r = read("<?xml version=\"1.0\"?>\n<VirtualDJ_Database Version=\"8\">\n<Song " + songAttrs + ">\n" +
                            body + "\n</Song>\n</VirtualDJ_Database>\n");
        EXPECT_TRUE(r.ok) << r.error;
        return r.songs.empty() ? VdjSong{} : r.songs[0];
    }
};

TEST_F(VdjReaderTest, ByteOrderMarkDeclarationAndSongPath) {
    ReadResult r = read("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database>\n"
                        "<Song FilePath=\"/home/ana/M&#xFA;sica/Intro.mp3\" FileSize=\"1\">\n"
                        "<Tags Author=\"Ana &amp; Bea\" Title=\"Intro\" />\n</Song>\n"
                        "<Song FilePath=\"D:\\Música\\b.mp3\"/>\n"
                        "<Song FilePath=\"\\\\nas\\share\\c.mp3\"/>\n"
                        "<Song FilePath=\"Música/Set 1/d.mp3\"/>\n"
                        "</VirtualDJ_Database>");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "sin tocar");
    ASSERT_EQ(r.songs.size(), 4u);
    EXPECT_EQ(r.songs[0].path, L"\\home\\ana\\Música\\Intro.mp3");
    EXPECT_EQ(r.songs[0].author, "Ana & Bea");
    EXPECT_EQ(r.songs[0].title, "Intro");
    EXPECT_EQ(r.songs[1].path, L"D:\\Música\\b.mp3");
    EXPECT_EQ(r.songs[2].path, L"\\\\nas\\share\\c.mp3");
    // The database lies on the root file system: its stand-in for a drive letter is empty.
    EXPECT_EQ(r.songs[3].path, L"\\Música\\Set 1\\d.mp3");
    // A self-closing song has nothing but its path.
    EXPECT_EQ(r.songs[1].key, -1);
    EXPECT_EQ(r.songs[1].bpm, 0.0);
    EXPECT_EQ(r.songs[1].firstBeat, -1.0);
    EXPECT_TRUE(r.songs[1].cues.empty());
}

TEST_F(VdjReaderTest, RelativePathsTakeTheMountPointHoldingTheDatabase) {
    const std::vector<DriveInfo> drives = platform::drivesFromMounts(
        "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/ana/USB\\040STICK vfat rw 0 0\n");
    EXPECT_EQ(vdjDrivePrefix(L"/media/ana/USB STICK/VirtualDJ/database.xml", drives), L"\\media\\ana\\USB STICK");
    EXPECT_EQ(vdjDrivePrefix(L"/home/ana/Documents/VirtualDJ/database.xml", drives), L"");
    std::vector<VdjSong> songs;
    std::string error;
    const std::string xml = "<VirtualDJ_Database><Song FilePath=\"Música/Set 1/intro.mp3\"/>"
                            "<Song FilePath=\"/Música/b.mp3\"/></VirtualDJ_Database>";
    ASSERT_TRUE(parseVdjBytes(xml, std::wstring(L"\\media\\usb"), songs, error, nullptr));
    EXPECT_EQ(songs[0].path, L"\\media\\usb\\Música\\Set 1\\intro.mp3");
    EXPECT_EQ(songs[1].path, L"\\media\\usb\\Música\\b.mp3");
    ASSERT_TRUE(parseVdjBytes(xml, std::nullopt, songs, error, nullptr));
    EXPECT_EQ(songs[0].path, L"Música\\Set 1\\intro.mp3");
}

TEST_F(VdjReaderTest, TempoAndKeyRules) {
    struct Case {
        const char* body;
        double bpm;
        int32_t key;
    } cases[] = {
        {"<Scan Bpm=\"0.468750\"/>", 128.0, -1},
        {"<Tags Bpm=\"128\"/>", 128.0, -1},
        {"<Tags Bpm=\"4\"/>", 15.0, -1},
        {"<Tags Bpm=\"-3\"/>", 0.0, -1},
        {"<Tags Bpm=\"rápido\"/>", 0.0, -1},
        {"<Tags Bpm=\" 1.2e2x\"/>", 120.0, -1},
        {"<Tags Bpm=\"125\"/><Scan Bpm=\"0.5\"/>", 120.0, -1},
        {"<Tags Bpm=\"125\"/><Scan Key=\"Am\"/>", 125.0, 21},
        {"<Tags Key=\"C\"/><Scan Key=\"Am\"/>", 0.0, 0},
        {"<Tags Key=\"zzz\"/><Scan Key=\"Am\"/>", 0.0, 21},
        {"<Tags Key=\"8A\"/>", 0.0, 21},
        // A later Tags element starts its tempo afresh.
        {"<Tags Bpm=\"125\"/><Tags Title=\"x\"/>", 0.0, -1},
    };
    for (const Case& c : cases) {
        const VdjSong s = one(c.body);
        EXPECT_NEAR(s.bpm, c.bpm, 1e-9) << c.body;
        EXPECT_EQ(s.key, c.key) << c.body;
    }
}

TEST_F(VdjReaderTest, BeatGridAndCueRules) {
    const VdjSong s = one("<Poi Pos=\"-1\" Type=\"beatgrid\"/><Poi Pos=\"0.25\" Type=\"beatgrid\"/>"
                          "<Poi Pos=\"9\" Type=\"beatgrid\"/>"
                          "<Poi Pos=\"1\" Num=\"3\" Name=\"Cue 3\" Type=\"cue\"/>"
                          "<Poi Pos=\"2\" Num=\"3\" Name=\"Drop\" Type=\"cue\"/>"
                          "<Poi Pos=\"3\" Name=\"Cue 5\" Type=\"cue\"/>"
                          "<Poi Pos=\"4\" Num=\"0\" Name=\"Cue 2\" Type=\"cue\"/>"
                          "<Poi Pos=\"5\" Num=\"9\" Type=\"cue\"/>"
                          "<Poi Pos=\"6\" Num=\"2.7\" Name=\"AB\" Type=\"cue\"/>"
                          "<Poi Pos=\"-1\" Num=\"4\" Type=\"cue\"/>"
                          "<Poi Pos=\"7\" Num=\"4\" Type=\"cue\"/><Poi Pos=\"8\" Num=\"4\" Type=\"cue\"/>"
                          "<Poi Pos=\"9\" Num=\"1\" Type=\"Cue\"/><Poi Pos=\"1\" Type=\"BeatGrid\"/>"
                          "<Poi Pos=\"10\" Name=\"Intro\" Type=\"cue\"/><Poi Pos=\"11\" Num=\"1\"/>"
                          "<Poi Pos=\"nada\" Num=\"6\" Type=\"cue\"/>");
    EXPECT_DOUBLE_EQ(s.firstBeat, 0.25);
    struct Want {
        int32_t number;
        double pos;
        const char* name;
    } want[] = {{3, 1, ""}, {3, 2, "Drop"}, {5, 3, ""}, {2, 4, ""}, {2, 6, "AB"}, {4, 7, ""}, {4, 8, ""},
                {1, 11, ""}};  // the last one has no type but names hot cue 1
    ASSERT_EQ(s.cues.size(), std::size(want));
    ASSERT_EQ(s.cueNames.size(), s.cues.size());
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s.cues[i].number, want[i].number) << i;
        EXPECT_DOUBLE_EQ(s.cues[i].position, want[i].pos) << i;
        EXPECT_EQ(s.cueNames[i], want[i].name) << i;
    }
    EXPECT_DOUBLE_EQ(one("<Poi Type=\"beatgrid\"/>").firstBeat, 0.0);
}

// VirtualDJ writes hot cues also as a Poi with Name, Pos and Num but no Type: a Num naming a
// hot-cue slot makes it a cue, under the same number, position and name rules as a typed one.
TEST_F(VdjReaderTest, PoiWithoutTypeButWithAHotCueNumberIsAHotCue) {
    const VdjSong s = one("<Poi Name=\"Cue 1\" Pos=\"15.912449\" Num=\"1\" />"
                          "<Poi Name=\"Drop\" Pos=\"17.4\" Num=\"2\" />"
                          "<Poi Pos=\"18\" Num=\"8.9\" />"
                          "<Poi Pos=\"19\" Num=\"9\" /><Poi Pos=\"20\" Num=\"0\" /><Poi Pos=\"21\" Num=\"-1\" />"
                          "<Poi Pos=\"22\" Name=\"Cue 3\" /><Poi Pos=\"-4\" Num=\"4\" />"
                          "<Poi Pos=\"3.7\" Type=\"automix\" Point=\"realStart\" />");
    struct Want {
        int32_t number;
        double pos;
        const char* name;
    } want[] = {{1, 15.912449, ""}, {2, 17.4, "Drop"}, {8, 18, ""}};
    ASSERT_EQ(s.cues.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s.cues[i].number, want[i].number) << i;
        EXPECT_DOUBLE_EQ(s.cues[i].position, want[i].pos) << i;
        EXPECT_EQ(s.cueNames[i], want[i].name) << i;
    }
    EXPECT_EQ(s.firstBeat, -1.0);
}

// Without a beat-grid Poi, the Scan's Phase (seconds of a downbeat of its grid) gives the first
// beat: the earliest downbeat at or after 0, whole bars of four beats back, so the bar is kept.
// A Phase that cannot be a beat of the song gives none.
TEST_F(VdjReaderTest, ScanPhaseGivesTheFirstBeatWhenNoBeatGridPoi) {
    struct Case {
        const char* body;
        double firstBeat;
    } cases[] = {
        {"<Infos SongLength=\"428.253333\"/><Scan Version=\"801\" Bpm=\"0.447778\" Phase=\"57.559456\"/>",
         57.559456 - 128 * 0.447778},
        {"<Scan Bpm=\"0.46875\" Phase=\"1.875\"/>", 0.0},
        {"<Scan Bpm=\"0.5\" Phase=\"0.2\"/>", 0.2},
        {"<Scan Bpm=\"128\" Phase=\"10.3\"/>", 10.3 - 20 * 0.46875},
        // One, two and three beats in: the bar stays where Phase puts it.
        {"<Scan Bpm=\"120\" Phase=\"0.5\"/>", 0.5},
        {"<Scan Bpm=\"120\" Phase=\"1.0\"/>", 1.0},
        {"<Scan Bpm=\"120\" Phase=\"3.5\"/>", 1.5},
        {"<Scan Bpm=\"120\" Phase=\"10.0\"/>", 0.0},
        // The beat-grid marker, where there is one, keeps its place.
        {"<Scan Bpm=\"0.5\" Phase=\"0.2\"/><Poi Pos=\"0.3\" Type=\"beatgrid\"/>", 0.3},
        {"<Poi Pos=\"0.3\" Type=\"beatgrid\"/><Scan Bpm=\"0.5\" Phase=\"0.2\"/>", 0.3},
        // Absent, negative, not a number, past the song's end, or without the Scan's tempo.
        {"<Scan Bpm=\"0.5\"/>", -1.0},
        {"<Scan Bpm=\"0.5\" Phase=\"-0.2\"/>", -1.0},
        {"<Scan Bpm=\"0.5\" Phase=\"nan\"/>", -1.0},
        {"<Scan Bpm=\"0.5\" Phase=\"inf\"/>", -1.0},
        {"<Scan Bpm=\"0.5\" Phase=\"1e400\"/>", -1.0},
        {"<Scan Bpm=\"0.5\" Phase=\"301\"/><Infos SongLength=\"300\"/>", -1.0},
        {"<Tags Bpm=\"0.5\"/><Scan Phase=\"0.2\"/>", -1.0},
    };
    for (const Case& c : cases) {
        const VdjSong s = one(c.body);
        EXPECT_NEAR(s.firstBeat, c.firstBeat, 1e-6) << c.body;
    }
    EXPECT_DOUBLE_EQ(one("<Infos SongLength=\"428.253333\"/>").length, 428.253333);
    EXPECT_DOUBLE_EQ(one("<Infos SongLength=\"-3\"/>").length, 0.0);
}

// Online entries are no songs of this disk; dotted paths are read in their normal form, and a
// path that climbs out of its root (the drive, the mount point, "/") is no song at all.
TEST_F(VdjReaderTest, NonFileEntriesAndDottedPaths) {
    std::vector<VdjSong> songs;
    std::string error;
    const std::string xml =
        "<VirtualDJ_Database Version=\"2026\">"
        "<Song FilePath=\"netsearch://dz715372\"><Tags Bpm=\"128\"/></Song>"
        "<Song FilePath=\"https://example.org/a.mp3\"/>"
        "<Song FilePath=\"/m/./a.mp3\"/><Song FilePath=\"/m//b.mp3\"/><Song FilePath=\"/m/sub/../c.mp3\"/>"
        "<Song FilePath=\"/../../etc/d.mp3\"/><Song FilePath=\"Música/../../e.mp3\"/>"
        "<Song FilePath=\"Música/./Set//f.mp3\"/><Song FilePath=\"D:\\x\\..\\..\\g.mp3\"/>"
        "<Song FilePath=\"D:\\x\\..\\h.mp3\"/><Song FilePath=\"C:/i.mp3\"/></VirtualDJ_Database>";
    ASSERT_TRUE(parseVdjBytes(xml, std::wstring(L"\\media\\usb"), songs, error, nullptr));
    std::vector<std::wstring> paths;
    for (const VdjSong& s : songs) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"\\media\\usb\\m\\a.mp3", L"\\media\\usb\\m\\b.mp3",
                                                L"\\media\\usb\\m\\c.mp3", L"\\media\\usb\\Música\\Set\\f.mp3",
                                                L"D:\\h.mp3", L"C:\\i.mp3"}));
    EXPECT_TRUE(vdjIsNonFileEntry("netsearch://dz1"));
    EXPECT_FALSE(vdjIsNonFileEntry("C://x.mp3"));
    EXPECT_FALSE(vdjIsNonFileEntry("/m/a.mp3"));
    EXPECT_EQ(vdjNormalPath(L"\\\\nas\\share\\x\\..\\y.mp3"), std::optional<std::wstring>(L"\\\\nas\\share\\y.mp3"));
    EXPECT_EQ(vdjNormalPath(L"\\\\nas\\share\\..\\y.mp3"), std::nullopt);
    EXPECT_EQ(vdjNormalPath(L"\\m\\..\\..\\y.mp3"), std::nullopt);
    EXPECT_EQ(vdjNormalPath(L""), std::nullopt);
}

TEST_F(VdjReaderTest, EntitiesAndAttributeSyntax) {
    struct Case {
        const char* value;
        const char* decoded;
    } cases[] = {
        {"a&amp;b", "a&b"},
        {"&#233;", "\xC3\xA9"},
        {"&#xE9;&#XE9;", "\xC3\xA9\xC3\xA9"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"a&nbsp;b", "a&nbsp;b"},
        {"R&B y más texto", "R&B y más texto"},
        {"&;", "&;"},
        // Values no text can hold become U+FFFD, never a NUL or an invalid sequence.
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#999999999;", "\xEF\xBF\xBD"},
        {"&#99999999999;", "&#99999999999;"},  // its ";" lies beyond 12 bytes
        {"&#x1F3B5;", "\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(" Title=\"") + c.value + "\"";
        VdjXmlTag tag;
        parseVdjTag(text.data(), text.data() + text.size(), tag);
        ASSERT_TRUE(tag.attr("Title").has_value()) << c.value;
        EXPECT_EQ(*tag.attr("Title"), c.decoded) << c.value;
    }
    VdjXmlTag tag;
    const std::string unquoted = " A='1' Bpm=128 C=\"3\"";
    parseVdjTag(unquoted.data(), unquoted.data() + unquoted.size(), tag);
    ASSERT_EQ(tag.attrs.size(), 1u);
    EXPECT_EQ(*tag.attr("A"), "1");
    EXPECT_FALSE(tag.attr("Bpm"));
    const std::string twice = " A=\"1\" A=\"2\" B=\"sin cierre";
    parseVdjTag(twice.data(), twice.data() + twice.size(), tag);
    ASSERT_EQ(tag.attrs.size(), 3u);
    EXPECT_EQ(*tag.attr("A"), "1");
    EXPECT_EQ(*tag.attr("B"), "sin cierre");
    EXPECT_FALSE(tag.attr("a"));
}

TEST_F(VdjReaderTest, MalformedStructure) {
    // A missing </Song> takes the next song's body, and that song is not listed on its own.
    ReadResult r = read("<VirtualDJ_Database><Song FilePath=\"/m/a.mp3\"><Tags Bpm=\"100\"/>"
                        "<Song FilePath=\"/m/b.mp3\"><Tags Bpm=\"128\"/></Song>"
                        "<Songs FilePath=\"/m/c.mp3\"/><Song FilePath=\"\"/><Song Title=\"x\"/>"
                        "<Song FilePath=\"/m/x>y.mp3\"/></VirtualDJ_Database>");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.songs.size(), 2u);
    EXPECT_EQ(r.songs[0].path, L"\\m\\a.mp3");
    EXPECT_DOUBLE_EQ(r.songs[0].bpm, 128.0);
    EXPECT_EQ(r.songs[1].path, L"\\m\\x");  // a ">" in the value ends the start tag
    // A NUL ends the text searches: the song before it stays, nothing after it is found, and a
    // song whose end lies beyond the NUL takes the rest of the file.
    std::string withNul = "<VirtualDJ_Database><Song FilePath=\"/m/a.mp3\"/><Song FilePath=\"/m/b.mp3\">";
    withNul += std::string(1, '\0');
    withNul += "<Tags Bpm=\"128\"/></Song><Song FilePath=\"/m/c.mp3\"/></VirtualDJ_Database>";
    r = read(withNul);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.songs.size(), 2u);
    EXPECT_DOUBLE_EQ(r.songs[1].bpm, 128.0);
}

TEST_F(VdjReaderTest, FailuresLeaveNoSongsAndSayWhy) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "El archivo está vacío o es demasiado grande."},
        {"<VirtualDJ", "No parece un database.xml de VirtualDJ."},
        {"<rekordbox><Song FilePath=\"/a.mp3\"/></rekordbox>", "No parece un database.xml de VirtualDJ."},
        {"<VirtualDJ_Database></VirtualDJ_Database>", "El database.xml no tiene pistas."},
        {"<VirtualDJ_Database><Song Title=\"x\"/><Song FilePath=\"\"/></VirtualDJ_Database>",
         "El database.xml no tiene pistas."},
    };
    for (const Case& c : cases) {
        const ReadResult r = read(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_TRUE(r.songs.empty());
    }
    std::vector<VdjSong> songs(3);
    std::string error;
    EXPECT_FALSE(parseVdjDatabase(dir.wfile("nada.xml"), songs, error, nullptr));
    EXPECT_EQ(error, "No se puede abrir " + dir.file("nada.xml"));
    EXPECT_TRUE(songs.empty());
}

TEST_F(VdjReaderTest, SparseFileAboveTheLimitIsRefusedBeforeReading) {
    const std::string path = dir.file("grande.xml");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<VirtualDJ_Database>", 20), 20);
    ASSERT_EQ(::ftruncate(fd, off_t(kVdjMaxDatabaseBytes + 1)), 0);
    ::close(fd);
    std::vector<VdjSong> songs;
    std::string error;
    EXPECT_FALSE(parseVdjDatabase(dir.wfile("grande.xml"), songs, error, nullptr));
    EXPECT_EQ(error, "El archivo está vacío o es demasiado grande.");
}

TEST_F(VdjReaderTest, CancelAlreadySetReadsNothing) {
    std::atomic<bool> cancel{true};
    ReadResult r = read("<VirtualDJ_Database><Song FilePath=\"/m/a.mp3\"/></VirtualDJ_Database>", &cancel);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.songs.empty());
    EXPECT_EQ(r.error, "sin tocar");
    r = read("<VirtualDJ_Database></VirtualDJ_Database>", &cancel);
    EXPECT_EQ(r.error, "El database.xml no tiene pistas.");
}

}  // namespace
}  // namespace zol
