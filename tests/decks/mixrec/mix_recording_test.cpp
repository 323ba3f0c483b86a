// Mix recording control: the recording's name and its numbering, the tracklist file and its
// lines, the outcome messages, and whole start/stop runs of the App with the engine rendered
// offline (the recorder thread writes a real WAV into a temporary folder).
#include "tests/decks/deck_test_app.h"

#include "app/paths.h"
#include "app/text.h"
#include "decks/mix_recording.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zol {
namespace {

namespace fs = std::filesystem;
using decktest::DeckAppTest;

// Builds a calendar time by hand: tm counts years from 1900 and months from 0, so March 2024 is
// stored as 124 and 2. The weekday and the other fields stay zero.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Binary mode keeps line ends as they are on disk, which the check for '\r' further down depends
// on. A file that cannot be opened reads as an empty string, so a missing tracklist fails the
// comparison with its expected text.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Characters that cannot stand in a file name, here the colon, the slash and the backslash, each
// become an underscore, so "a/b\c" stays one name and opens no subfolder. An empty name becomes
// "Sin título".
TEST(MixRecordingName, NameDateAndTime) {
    fixtures::TempDir dir;
    const std::wstring folder = fixtures::widen(dir.path);
    const std::tm t = at(2024, 3, 1, 21, 5, 9);
    EXPECT_EQ(mixStampText(t), "Mezcla 2024-03-01 21-05-09.wav");
    struct Case {
        const char* recName;
        const char* file;
    };
    const Case cases[] = {
        {"Mezcla", "Mezcla 2024-03-01 21-05-09.wav"},
        {"Fiesta: sala 2", "Fiesta_ sala 2 2024-03-01 21-05-09.wav"},
        {"", "Sin título 2024-03-01 21-05-09.wav"},
        {"a/b\\c", "a_b_c 2024-03-01 21-05-09.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recName);
        EXPECT_EQ(fixtures::narrow(mixRecordingPath(folder, c.recName, t)), dir.path + "/" + c.file);
    }
}

// The plain name counts as the first, so numbering begins at 2, and the number goes before the
// extension. Each try builds on the plain name, so with (2) taken as well the next is (3).
TEST(MixRecordingName, TakenNamesAreNumberedFromTheFirstName) {
    fixtures::TempDir dir;
    const std::wstring folder = fixtures::widen(dir.path);
    const std::tm t = at(2024, 3, 1, 21, 5, 9);
    ASSERT_TRUE(fixtures::writeText(dir.file("Mezcla 2024-03-01 21-05-09.wav"), "x"));
    EXPECT_EQ(fixtures::narrow(mixRecordingPath(folder, "Mezcla", t)), dir.file("Mezcla 2024-03-01 21-05-09 (2).wav"));
    // A folder counts as taken too, and the numbers do not pile up: "(3)", never "(2) (2)".
    fs::create_directory(dir.file("Mezcla 2024-03-01 21-05-09 (2).wav"));
    EXPECT_EQ(fixtures::narrow(mixRecordingPath(folder, "Mezcla", t)), dir.file("Mezcla 2024-03-01 21-05-09 (3).wav"));
}

TEST(MixRecordingTracklist, FileTextAndLines) {
    EXPECT_EQ(fixtures::narrow(tracklistPathFor(L"/m/Mezcla 2024-03-01 21-05-09 (2).wav")),
              "/m/Mezcla 2024-03-01 21-05-09 (2).txt");
    // The dot of the folder m.d is no extension: only the last part of the path is searched for
    // one, and a name without any gets .txt added.
    EXPECT_EQ(fixtures::narrow(tracklistPathFor(L"/m.d/sin")), "/m.d/sin.txt");
    // Tenths are cut and not rounded: 62.57 s is 1:02.5, where rounding would give 1:02.6. Deck
    // index 1 prints as B.
    EXPECT_EQ(tracklistLine(62.57, 1, "Artista", "Tema"), "1:02.5 | Deck B | Artista - Tema");
    // Without lines the text is still the header with its line end, and that is what the file
    // holds at the start of a recording.
    EXPECT_EQ(tracklistText({}), std::string(kTracklistHeader) + "\n");
    EXPECT_EQ(tracklistText({"0:00.0 | Deck A | x - y", "1:00.0 | Deck B | z - w"}),
              "DJ BRUMO QUINTES — registro de reproducción (no detecta audibilidad del master)\n"
              "0:00.0 | Deck A | x - y\n1:00.0 | Deck B | z - w\n");
}

// The outcomes have an order: a write error hides lost samples, and lost samples hide the plain
// success with its length. A failed tracklist adds its sentence to the message and turns even a
// success into a warning.
TEST(MixRecordingOutcome, OneMessagePerOutcome) {
    struct Case {
        bool writeError;
        uint64_t dropped;
        int64_t frames;
        uint32_t rate;
        bool tracklistFailed;
        const char* text;
        bool warning;
    };
    // The length is frames / rate in whole seconds, 95.4 s showing as 1:35, and a rate of 0 shows
    // 0:00 instead of dividing by it. Dropped values are counted per channel, so 2001 of them are
    // 1000 stereo samples, the odd one cut.
    const Case cases[] = {
        {false, 0, int64_t(95.4 * 48000), 48000, false, "Grabación guardada (1:35): /m/x.wav", false},
        {false, 0, 1000, 0, false, "Grabación guardada (0:00): /m/x.wav", false},
        {false, 2001, 48000, 48000, false, "Grabación guardada, pero se perdieron 1000 muestras (disco lento).", true},
        {true, 50, 48000, 48000, false, "Error de escritura en disco: la grabación puede estar incompleta.", true},
        {false, 0, 48000, 48000, true, "Grabación guardada (0:01): /m/x.wav No se pudo guardar el listado de la sesión.",
         true},
        {true, 0, 48000, 48000, true,
         "Error de escritura en disco: la grabación puede estar incompleta. No se pudo guardar el listado de la sesión.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingOutcome o;
        o.writeError = c.writeError;
        o.droppedValues = c.dropped;
        o.framesWritten = c.frames;
        o.sampleRate = c.rate;
        o.pathUtf8 = "/m/x.wav";
        o.tracklistFailed = c.tracklistFailed;
        const StatusText s = recordingOutcomeText(o);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.warning, c.warning);
    }
}

// Points the App at a temporary folder and stands in for its frame loop while a recording runs.
// The recorder writes on its own thread, so tests stop the recording before they look at the
// finished WAV.
class RecordingAppTest : public DeckAppTest {
protected:
    fixtures::TempDir recDir;

    void SetUp() override {
        DeckAppTest::SetUp();
        // Neither of the two folder levels exists yet, so a start has to create both before the
        // recorder can open its file.
        app->settings.recFolder = recDir.path + "/sub/grabaciones";
    }

    // Audio for `seconds` through the offline engine, with the App's per-frame tracklist step.
    void record(double seconds) {
        // At 48000 Hz a period of 480 frames is 10 ms, and the tracklist is looked at on every
        // tenth one, or each 100 ms. The first pass already looks, so a deck that has just begun
        // to play is noted early even in a short recording.
        const int period = 480;
        const int periods = int(seconds * app->engine.sampleRate / period);
        for (int i = 0; i < periods; ++i) {
            audioPeriod(period);
            if (i % 10 == 0) app->logTracklistLine();
        }
    }
    int32_t playlistNamed(const std::string& name) { return app->library.findPlaylist(name); }
    // Needs a valid index: a playlist that is not found is reported as a negative number, so
    // callers check that first. The mutex is recursive, so a caller that already holds it can
    // still ask.
    size_t playlistSize(int32_t list) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        return app->library.playlists[size_t(list)].paths.size();
    }
};

TEST_F(RecordingAppTest, StartAndStopWriteTheMixTracklistAndListIt) {
    // The track is handed to the deck directly and its path need not exist. The tracklist line is
    // made from the title and the artist set here.
    loaded(0, 128.0, L"/nonexistent/uno.wav");
    app->decks[0].title = "Uno";
    app->decks[0].artist = "Primera";
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    audioPeriod();

    app->startRecording();
    ASSERT_TRUE(app->recorder.running());
    const std::wstring path = app->recorder.path();
    EXPECT_EQ(app->status.text, "Grabando en " + wideToUtf8(path));
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(fixtures::narrow(parentPath(path)), recDir.path + "/sub/grabaciones");
    // Deck A was already playing, so the start itself writes its line at 0:00.0, without waiting
    // for a frame.
    ASSERT_EQ(app->tracklistLines.size(), 1u);
    EXPECT_EQ(app->tracklistLines[0], "0:00.0 | Deck A | Primera - Uno");

    record(1.0);
    // Deck B joins; its line carries the recording time at which it was seen.
    loaded(1, 128.0, L"/nonexistent/dos.wav");
    app->decks[1].title = "Dos";
    app->decks[1].artist = "";
    ASSERT_TRUE(app->sendAudioCommand(1, CmdPlay, 0.0, 0));
    record(1.0);
    app->stopRecording();
    EXPECT_FALSE(app->recorder.running());
    EXPECT_EQ(app->lastRecordingPath, path);

    ASSERT_EQ(app->tracklistLines.size(), 2u);
    // An empty artist leaves its place empty, hence the two spaces before the dash. The time in
    // front is cut off and checked on its own, as it depends on how far the recorder thread has
    // come.
    EXPECT_EQ(app->tracklistLines[1].substr(app->tracklistLines[1].find(" |")), " | Deck B |  - Dos");
    const std::string seenAt = app->tracklistLines[1].substr(0, app->tracklistLines[1].find(" |"));
    // The recorder thread may still be behind the offline engine: at most the second rendered.
    EXPECT_TRUE(seenAt.size() == 6 && (seenAt.rfind("0:00.", 0) == 0 || seenAt == "0:01.0")) << seenAt;

    EXPECT_TRUE(platform::fileExists(path));
    const std::string txt = readAll(fixtures::narrow(tracklistPathFor(path)));
    // The file has to match the lines held in memory to the byte, with plain line feeds on every
    // platform.
    EXPECT_EQ(txt, tracklistText(app->tracklistLines));
    EXPECT_EQ(txt.find('\r'), std::string::npos);
    EXPECT_EQ(txt.rfind(kTracklistHeader, 0), 0u);

    // Both stretches of one second count: stopping has to write out what is still queued before
    // the length is worked out.
    EXPECT_EQ(app->status.text.rfind("Grabación guardada (0:02): ", 0), 0u) << app->status.text;
    EXPECT_FALSE(app->status.warning);
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        EXPECT_NE(app->library.find(path), nullptr);
    }
    const int32_t list = playlistNamed("Grabaciones");
    ASSERT_GE(list, 0);
    EXPECT_EQ(playlistSize(list), 1u);

    // A second recording right away: a new name, the same playlist.
    app->startRecording();
    const std::wstring second = app->recorder.path();
    // Either the clock has moved on a second or the name is numbered; in both cases the first file
    // is not overwritten.
    EXPECT_NE(second, path);
    ASSERT_EQ(app->tracklistLines.size(), 2u);  // both decks still play: noted at 0 again
    record(0.2);
    app->stopRecording();
    EXPECT_EQ(playlistNamed("Grabaciones"), list);
    EXPECT_EQ(playlistSize(list), 2u);
    // Counted over all playlists, because a lookup by name would not reveal a second list called
    // the same.
    size_t lists = 0;
    for (const Playlist& p : app->library.playlists) lists += p.name == "Grabaciones" ? 1 : 0;
    EXPECT_EQ(lists, 1u);
}

// The name carries the time to the second, so two starts within one second ask for the same file.
// The first has been stopped by then and its finished WAV holds the name.
TEST_F(RecordingAppTest, TwoStartsInTheSameSecondNumberTheSecond) {
    // The clock may turn a second between the two starts; the next attempt then lands inside one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt has its own folder, so files of an earlier attempt cannot take a name and
        // change the expected number.
        app->settings.recFolder = recDir.path + "/intento" + std::to_string(attempt);
        const std::time_t before = std::time(nullptr);
        app->startRecording();
        const std::wstring first = app->recorder.path();
        app->stopRecording();
        app->startRecording();
        const std::wstring second = app->recorder.path();
        app->stopRecording();
        // A changed second would give the two files different times and no number at all, which
        // says nothing about the rule, so that attempt is dropped.
        if (std::time(nullptr) != before) continue;
        ASSERT_EQ(first.substr(first.size() - 4), L".wav");
        EXPECT_EQ(second, first.substr(0, first.size() - 4) + L" (2).wav");
        EXPECT_TRUE(platform::fileExists(first));
        EXPECT_TRUE(platform::fileExists(second));
        return;
    }
    FAIL() << "no two starts inside one second";
}

// A stop without a recording must leave no trace: the old message stays, no last path is set and
// no playlist is made.
TEST_F(RecordingAppTest, StoppingWhenIdleDoesNothing) {
    app->setStatus("antes", false);
    app->stopRecording();
    EXPECT_EQ(app->status.text, "antes");
    EXPECT_TRUE(app->lastRecordingPath.empty());
    EXPECT_EQ(app->library.findPlaylist("Grabaciones"), -1);
}

// No deck plays in either run. The first shows that the setting suppresses the text file
// altogether, the second that a mix without a noted track still gets one.
TEST_F(RecordingAppTest, WithoutTracklistNoTextFileAndAnEmptyOneHasTheHeader) {
    app->settings.recTracklist = false;
    app->startRecording();
    const std::wstring off = app->recorder.path();
    record(0.1);
    app->stopRecording();
    EXPECT_TRUE(platform::fileExists(off));
    EXPECT_FALSE(platform::fileExists(tracklistPathFor(off)));

    app->settings.recTracklist = true;
    app->startRecording();
    const std::wstring on = app->recorder.path();
    record(0.1);
    app->stopRecording();
    EXPECT_EQ(readAll(fixtures::narrow(tracklistPathFor(on))), std::string(kTracklistHeader) + "\n");
}

// The first path runs through a plain file and the second ends at one. Both have to give the same
// reason, and the recorder must not be left running.
TEST_F(RecordingAppTest, FolderThatCannotBeMadeIsReported) {
    ASSERT_TRUE(fixtures::writeText(recDir.file("archivo"), "x"));
    // A file on the way, and a file where the folder should be: the reason in Spanish, never the
    // system's English text.
    for (const std::string& folder : {recDir.path + "/archivo/grabaciones", recDir.path + "/archivo"}) {
        app->settings.recFolder = folder;
        app->startRecording();
        EXPECT_FALSE(app->recorder.running());
        EXPECT_EQ(app->status.text, std::string(kRecFolderFailed) + "una parte de la ruta no es una carpeta")
            << folder;
        EXPECT_TRUE(app->status.warning);
    }
}

// A second start while recording is refused with the recorder's own message. The refusal must not
// disturb the first recording, which goes on until it is stopped.
TEST_F(RecordingAppTest, RecorderRefusalIsShown) {
    app->startRecording();
    ASSERT_TRUE(app->recorder.running());
    app->startRecording();
    EXPECT_EQ(app->status.text, kRecAlreadyRunning);
    EXPECT_TRUE(app->status.warning);
    EXPECT_TRUE(app->recorder.running());
    app->stopRecording();
}

TEST_F(RecordingAppTest, TracklistThatCannotBeWrittenIsNamedInTheFinalMessage) {
    app->startRecording();
    const std::wstring path = app->recorder.path();
    // A folder where the text file should go (in place of the one written at the start): the
    // tracklist cannot take its name.
    fs::remove(fixtures::narrow(tracklistPathFor(path)));
    ASSERT_TRUE(fs::create_directory(fixtures::narrow(tracklistPathFor(path))));
    record(0.2);
    app->stopRecording();
    EXPECT_TRUE(platform::fileExists(path));
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text.rfind("Grabación guardada (0:00): ", 0), 0u) << app->status.text;
    const std::string tail = kTracklistFailed;
    // Without this check a message shorter than the tail would make the subtraction wrap round and
    // substr throw.
    ASSERT_GE(app->status.text.size(), tail.size());
    EXPECT_EQ(app->status.text.substr(app->status.text.size() - tail.size()), tail);
    // The recording itself is kept and listed.
    EXPECT_GE(app->library.findPlaylist("Grabaciones"), 0);
}

// The text file is there from the start and is rewritten when a line is added, so a mix that ends
// abruptly keeps its list. Half a second of audio brings five looks at the decks but a single
// line, since a track already noted is not noted again.
TEST_F(RecordingAppTest, TheTracklistIsOnDiskWhileTheRecordingRuns) {
    loaded(0, 128.0, L"/nonexistent/uno.wav");
    app->decks[0].title = "Uno";
    app->decks[0].artist = "Primera";
    app->startRecording();
    const std::wstring path = app->recorder.path();
    const std::string txt = fixtures::narrow(tracklistPathFor(path));
    EXPECT_EQ(readAll(txt), tracklistText({}));
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    record(0.5);
    ASSERT_EQ(app->tracklistLines.size(), 1u);
    EXPECT_EQ(readAll(txt), tracklistText(app->tracklistLines));
    EXPECT_FALSE(fs::exists(txt + ".tmp"));
    app->stopRecording();
}

// Reads a little-endian 32-bit number as WAV headers store it. The cast to uint8_t keeps bytes
// from 0x80 up from being sign-extended: 176400 is stored as 10 B1 02 00, and a negative B1 would
// spoil the upper bits.
uint32_t le32At(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// What a crash leaves: the header refreshed after `headed` frames, `total` frames of data and a
// torn last frame.
void leaveCrashedRecording(const std::wstring& tmp, uint64_t headed, uint64_t total, bool asFloat) {
    WavStream w;
    ASSERT_TRUE(w.open(tmp, 44100, asFloat));
    // Two values per frame, as the recording is stereo. A frame is then 8 bytes as float and 4 as
    // 16-bit PCM, and blockAlign gives the size used to step through the data.
    const std::vector<float> frames(size_t(total) * 2, 0.25f);
    std::vector<int16_t> pcm(size_t(total) * 2, 8000);
    const void* data = asFloat ? static_cast<const void*>(frames.data()) : static_cast<const void*>(pcm.data());
    const size_t frameBytes = w.blockAlign();
    ASSERT_EQ(w.write(data, headed), headed);
    // From here on the header on disk knows only the first part; the frames written afterwards are
    // in the file but not in its sizes.
    ASSERT_TRUE(w.updateHeader());
    ASSERT_EQ(w.write(static_cast<const char*>(data) + headed * frameBytes, total - headed), total - headed);
    // Three bytes are less than a frame in either format. The file is then closed directly, past
    // the stream's own finish, so the header stays out of date, and the pointer is cleared so that
    // w does not keep a closed handle.
    std::fwrite("\x01\x02\x03", 1, 3, w.file);
    std::fclose(w.file);
    w.file = nullptr;
}

// Both sample formats are tried because the repair has to work out the frame count from the file
// size and the frame size. The headers claim 1000 frames while 44100 whole ones are there, and it
// is the latter that must come back.
TEST_F(RecordingAppTest, ARecordingCutShortIsRepairedNamedAndListedAtStart) {
    const std::string folder = recDir.path + "/sub/grabaciones";
    fs::create_directories(folder);
    struct Case {
        const char* name;
        bool asFloat;
    };
    const Case cases[] = {{"Mezcla 2026-01-02 03-04-05.wav", false}, {"Mezcla 2026-01-02 03-04-06.wav", true}};
    for (const Case& c : cases) leaveCrashedRecording(fixtures::widen(folder + "/" + c.name + ".tmp"), 1000, 44100, c.asFloat);
    app->recoverInterruptedRecordings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = folder + "/" + c.name;
        EXPECT_FALSE(fs::exists(wav + ".tmp"));
        ASSERT_TRUE(fs::exists(wav));
        const std::string bytes = readAll(wav);
        const uint32_t frameBytes = c.asFloat ? 8 : 4;
        // For 16-bit PCM this is 44100 * 4 = 176400 bytes, without the three torn ones. The RIFF
        // size leaves out its own first 8 bytes of the 80-byte header, so it is 176400 + 72 =
        // 176472.
        EXPECT_EQ(le32At(bytes, 76), 44100u * frameBytes);           // the data chunk: every whole frame
        EXPECT_EQ(le32At(bytes, 4), 80u - 8u + 44100u * frameBytes);  // the RIFF size
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        EXPECT_NE(app->library.find(fixtures::widen(wav)), nullptr);
    }
    const int32_t list = playlistNamed("Grabaciones");
    ASSERT_GE(list, 0);
    EXPECT_EQ(playlistSize(list), 2u);
    // Two files were repaired, and the message names the later one.
    EXPECT_EQ(app->status.text, std::string("Se recuperó una grabación interrumpida: «") + cases[1].name + "»");
}

// A running recording also lies on disk as a .tmp file and looks much like one cut short. Recovery
// has to leave it to the recorder, which gives it its final name at the stop; renaming it earlier
// would take the file from under the recorder.
TEST_F(RecordingAppTest, ARecordingStillRunningIsNotTakenForACrashedOne) {
    app->startRecording();
    ASSERT_TRUE(app->recorder.running());
    const std::wstring path = app->recorder.path();
    record(0.2);
    app->recoverInterruptedRecordings();
    EXPECT_TRUE(platform::fileExists(path + L".tmp"));
    EXPECT_FALSE(platform::fileExists(path));
    app->stopRecording();
    EXPECT_TRUE(platform::fileExists(path));
    EXPECT_FALSE(platform::fileExists(path + L".tmp"));
    EXPECT_FALSE(app->status.warning) << app->status.text;
}

// Ending in .wav.tmp is not enough to be taken for a recording: one file has no RIFF mark at its
// start and the other ends right after it. Both keep their names, and no playlist is made for
// them.
TEST_F(RecordingAppTest, AForeignOrBrokenTmpFileIsLeftAlone) {
    const std::string folder = recDir.path + "/sub/grabaciones";
    fs::create_directories(folder);
    platform::writeFileAtomically(fixtures::widen(folder + "/notas.wav.tmp"), "no es un wav");
    platform::writeFileAtomically(fixtures::widen(folder + "/corta.wav.tmp"), "RIFF");
    app->recoverInterruptedRecordings();
    EXPECT_TRUE(fs::exists(folder + "/notas.wav.tmp"));
    EXPECT_TRUE(fs::exists(folder + "/corta.wav.tmp"));
    EXPECT_FALSE(fs::exists(folder + "/notas.wav"));
    EXPECT_LT(playlistNamed("Grabaciones"), 0);
}

} // namespace
} // namespace zol
