// The session file: its exact text, the restore of every value (held within range), the stop
// at the first value of the wrong type, the unclean-exit warning, a real track coming back paused
// at its place, the periodic and final saves of the App.
#include "app/app.h"
#include "audio/audio_engine.h"
#include "app/session.h"
#include "app/text.h"

#include "app_test_env.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/ui_test_harness.h"

#include <gtest/gtest.h>
#include "platform/background_writer.h"

#include <chrono>
#include <sys/stat.h>
#include <filesystem>
#include <thread>
#include <vector>

namespace zol {
namespace {

// Saves and restores a session through the real App and a "sesion.json" in a temporary folder.
// Tests either write the file by hand and check what restoreSession() applies, or let
// saveSession() write it and check the text or a second App. The tests play the audio thread
// themselves: a restored track arrives only through repeated finishTrackLoads(), engine block and
// releaseDeckTracks() steps. Writes may still be pending in the background, so they are flushed
// before the folder goes.
class SessionTest : public ::testing::Test {
protected:
    test::EnvGuard dataDirVar{"ZOL_DATA_DIR"};
    std::string dir = test::makeTempDir("zol_session");
    std::string file() const { return dir + "/sesion.json"; }
    void SetUp() override { dataDirVar.set(dir); }
    // A write still queued would otherwise run while the folder is being removed, or after it has
    // gone.
    void TearDown() override { zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        // The error_code form reports a failed removal without throwing out of TearDown().
        std::filesystem::remove_all(dir, removeError); }

    // One device period of the engine, run here in place of the audio thread.
    static void audioPeriod(App& app, int frames = 512) {
        std::vector<float> out(size_t(frames) * 2);
        app.audioEngine().process(out.data(), frames, 2);
    }
    // Frames until the deck holds an acknowledged track (or a minute has passed).
    static bool waitForTrack(App& app, int deck) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!app.decks[size_t(deck)].track && std::chrono::steady_clock::now() < deadline) {
            // Same order as a running App: take a finished load, let the engine process a block,
            // then complete the handover that sets the deck's track.
            app.finishTrackLoads();
            audioPeriod(app);
            app.releaseDeckTracks();
            // Leaves the loader thread time to decode between rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // False after the timeout, so the caller's ASSERT fails and the test does not hang.
        return bool(app.decks[size_t(deck)].track);
    }
};

// Expected only when the file says "clean": false and the restore got through the whole of it.
constexpr const char* kWarning =
    "DJ Brumo Quintes no se cerró bien la última vez: se ha recuperado la sesión (platos en pausa).";

TEST_F(SessionTest, SavedTextHasSortedKeysOneBlankIndentAndWidenedFloats) {
    App app;
    app.automix.index = 3;
    // 0.25 is exact in binary and prints short; the pitch 0.02f is not, and shows its widened
    // value 0.019999999552965164.
    app.engine.crossfader.store(0.25f);
    app.decks[0].pitch = 0.02f;
    // Deck A gets the key lock and deck B the effect and pfl, so values written to the wrong deck
    // would show.
    app.engine.controls[0].keyLock.store(true);
    app.engine.controls[1].fxType.store(7);
    app.engine.controls[1].pfl.store(true);
    // A restore still loading is written as it was asked, not as the empty deck it still is.
    app.decks[1].resumeSeekPath = L"/música/Canción.mp3";
    app.decks[1].resumeSeekPos = 42.5;
    app.saveSession(false);
    // Compared in full, so a new or renamed key has to be added here in its sorted place.
    // Untouched controls appear with their defaults, such as the fader at 0.8f.
    const std::string want = "{\n"
                             " \"automixIndex\": 3,\n"
                             " \"clean\": false,\n"
                             " \"crossfader\": 0.25,\n"
                             " \"decks\": [\n"
                             "  {\n"
                             "   \"eq\": [\n    0.5,\n    0.5,\n    0.5\n   ],\n"
                             "   \"fader\": 0.800000011920929,\n"
                             "   \"filter\": 0.0,\n"
                             "   \"fx\": 0,\n"
                             "   \"fxAmount\": 0.5,\n"
                             "   \"gain\": 0.0,\n"
                             "   \"keyLock\": true,\n"
                             "   \"keyShift\": 0.0,\n"
                             "   \"path\": \"\",\n"
                             "   \"pfl\": false,\n"
                             "   \"pitch\": 0.019999999552965164,\n"
                             "   \"pos\": 0.0\n"
                             "  },\n"
                             "  {\n"
                             "   \"eq\": [\n    0.5,\n    0.5,\n    0.5\n   ],\n"
                             "   \"fader\": 0.800000011920929,\n"
                             "   \"filter\": 0.0,\n"
                             "   \"fx\": 7,\n"
                             "   \"fxAmount\": 0.5,\n"
                             "   \"gain\": 0.0,\n"
                             "   \"keyLock\": false,\n"
                             "   \"keyShift\": 0.0,\n"
                             "   \"path\": \"/música/Canción.mp3\",\n"
                             "   \"pfl\": true,\n"
                             "   \"pitch\": 0.0,\n"
                             "   \"pos\": 42.5\n"
                             "  }\n"
                             " ]\n"
                             "}";
    EXPECT_EQ(test::readFile(file()), want);
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(file() + ".tmp"));
    app.saveSession(true);
    EXPECT_NE(test::readFile(file()).find("\"clean\": true"), std::string::npos);
}

TEST_F(SessionTest, FirstStartRestoresNothingAndSaysNothing) {
    App app;
    // No file exists yet; that is neither damage nor an unclean exit, so there is no warning.
    app.restoreSession();
    EXPECT_EQ(app.engine.crossfader.load(), 0.5f);
    EXPECT_TRUE(app.status.text.empty());
    EXPECT_EQ(app.trackLoader.loading[0].load() + app.trackLoader.loading[1].load(), 0);
}

TEST_F(SessionTest, EveryValueComesBackAndOnlyAnUncleanEndWarns) {
    // The values must come back either way; the flag decides only about the message.
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean);
        {
            // The first App is destroyed before the second one reads, so the values can travel
            // only through the file.
            App app;
            app.automix.index = 2;
            app.engine.crossfader.store(0.75f);
            DeckControls& c = app.engine.controls[1];
            // The pitch is set on the deck and not on its control; the restore has to fill both,
            // as checked below.
            app.decks[1].pitch = -0.031f;
            c.keyShift.store(-2.0f);
            c.fader.store(0.6f);
            c.gainDb.store(3.5f);
            // Three different EQ values, so that swapped bands would be noticed.
            c.eqLow.store(0.1f);
            c.eqMid.store(0.7f);
            c.eqHigh.store(0.9f);
            c.filter.store(-0.4f);
            c.pfl.store(true);
            c.fxType.store(12);
            c.fxAmount.store(0.3f);
            c.keyLock.store(true);
            app.saveSession(clean);
        }
        App app;
        app.restoreSession();
        const DeckControls& c = app.engine.controls[1];
        EXPECT_EQ(app.automix.index, 2);
        EXPECT_EQ(app.engine.crossfader.load(), 0.75f);
        // Exact comparison is right here: a float widened to double and written with enough digits
        // comes back as the same float.
        EXPECT_EQ(app.decks[1].pitch, -0.031f);
        EXPECT_EQ(c.pitch.load(), -0.031f);
        EXPECT_TRUE(c.keyLock.load());
        EXPECT_EQ(c.keyShift.load(), -2.0f);
        EXPECT_EQ(c.fader.load(), 0.6f);
        EXPECT_EQ(c.gainDb.load(), 3.5f);
        EXPECT_EQ(c.eqLow.load(), 0.1f);
        EXPECT_EQ(c.eqMid.load(), 0.7f);
        EXPECT_EQ(c.eqHigh.load(), 0.9f);
        EXPECT_EQ(c.filter.load(), -0.4f);
        EXPECT_TRUE(c.pfl.load());
        EXPECT_EQ(c.fxType.load(), 12);
        EXPECT_EQ(c.fxAmount.load(), 0.3f);
        EXPECT_EQ(app.status.text, clean ? "" : kWarning);
        EXPECT_EQ(app.status.warning, !clean);
    }
}

TEST_F(SessionTest, ValuesOutsideTheirRangesAreHeldWithinThem) {
    // Deck A leaves its ranges on plain numbers, deck B on huge ones. 1e300 does not fit a float
    // nor -4e12 an int, and such a conversion is undefined in C++, so the limits have to apply
    // before narrowing.
    test::writeFile(file(), R"({"clean": true, "automixIndex": -5, "crossfader": 7,
        "decks": [{"pitch": 3, "keyShift": -40, "fader": 5, "gain": -100, "eq": [-1, 0.5, 9],
                   "filter": 2, "fx": 99, "fxAmount": -2},
                  {"pitch": -1e300, "gain": 1e300, "fx": -4e12, "fader": -0.5, "fxAmount": 1.5}]})");
    App app;
    app.restoreSession();
    const DeckControls& a = app.engine.controls[0];
    const DeckControls& b = app.engine.controls[1];
    EXPECT_EQ(app.automix.index, 0);
    EXPECT_EQ(app.engine.crossfader.load(), 1.0f);
    // The pitch is held within plus or minus 0.5, on the deck as well as on its control.
    EXPECT_EQ(app.decks[0].pitch, 0.5f);
    EXPECT_EQ(a.pitch.load(), 0.5f);
    EXPECT_EQ(a.keyShift.load(), -12.0f);
    EXPECT_EQ(a.fader.load(), 1.0f);
    // The gain's range is not symmetric: -100 stops at -24, and deck B's 1e300 at 12.
    EXPECT_EQ(a.gainDb.load(), -24.0f);
    EXPECT_EQ(a.eqLow.load(), 0.0f);
    EXPECT_EQ(a.eqMid.load(), 0.5f);
    EXPECT_EQ(a.eqHigh.load(), 1.0f);
    EXPECT_EQ(a.filter.load(), 1.0f);
    // Effects run from 0 to 20, so 99 becomes 20 and deck B's -4e12 becomes 0.
    EXPECT_EQ(a.fxType.load(), 20);
    EXPECT_EQ(a.fxAmount.load(), 0.0f);
    EXPECT_EQ(app.decks[1].pitch, -0.5f);
    EXPECT_EQ(b.gainDb.load(), 12.0f);
    EXPECT_EQ(b.fxType.load(), 0);
    EXPECT_EQ(b.fader.load(), 0.0f);
    EXPECT_EQ(b.fxAmount.load(), 1.0f);
}

TEST_F(SessionTest, PartialAndIllTypedFiles) {
    struct Case {
        const char* name;
        const char* text;
        float crossfader;   // after the restore
        float faderA;       // deck A's fader
        float faderB;
        float eqMidA;
        bool warned;
    };
    // A deck missing from the list keeps the 0.3 set beforehand, but a deck present without a
    // "fader" gets the default 0.8, as the {} in "short eq" shows. A missing or short "eq" leaves
    // the bands alone. Values read before a wrong type stay applied: "decks not a list" still
    // moves the crossfader to 0.6.
    const Case cases[] = {
        // Only deck A in the list: deck B keeps its defaults (here set to 0.3 beforehand).
        {"one deck", R"({"clean": false, "crossfader": 0.2, "decks": [{"fader": 0.4}]})", 0.2f, 0.4f, 0.3f, 0.3f, true},
        // Two EQ values are not an EQ: it stays as it was; the rest of the deck applies.
        {"short eq", R"({"clean": false, "decks": [{"fader": 0.4, "eq": [0.1, 0.2]}, {}]})", 0.5f, 0.4f, 0.8f, 0.3f, true},
        // A string pitch on deck B ends the restore there: what came before stays, no warning.
        {"wrong type", R"({"clean": false, "crossfader": 0.9, "decks": [{"fader": 0.1}, {"pitch": "x", "fader": 0.6}]})",
         0.9f, 0.1f, 0.3f, 0.3f, false},
        {"not json", R"({"clean": false, "crossfader": 0.9)", 0.5f, 0.3f, 0.3f, 0.3f, false},
        {"top level array", R"([1, 2])", 0.5f, 0.3f, 0.3f, 0.3f, false},
        {"decks not a list", R"({"clean": false, "crossfader": 0.6, "decks": 4})", 0.6f, 0.3f, 0.3f, 0.3f, false},
        {"empty decks", R"({"clean": false, "decks": []})", 0.5f, 0.3f, 0.3f, 0.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file(), c.text);
        // A copy left by the previous case would satisfy the check for this one.
        std::filesystem::remove(file() + ".bak");
        App app;
        for (auto& d : app.engine.controls) {
            // 0.3 differs from the default 0.8 and from the values in the texts, so an untouched
            // control can be recognised.
            d.fader.store(0.3f);
            d.eqMid.store(0.3f);
        }
        app.restoreSession();
        EXPECT_EQ(app.engine.crossfader.load(), c.crossfader);
        EXPECT_EQ(app.engine.controls[0].fader.load(), c.faderA);
        EXPECT_EQ(app.engine.controls[1].fader.load(), c.faderB);
        EXPECT_EQ(app.engine.controls[0].eqMid.load(), c.eqMidA);
        // Every text but the array has "clean": false, yet the warning appears only if the restore
        // reached the end.
        EXPECT_EQ(app.status.text, c.warned ? kWarning : "");
        // A file that could not be read is kept beside, since the next save replaces it.
        EXPECT_EQ(std::filesystem::exists(file() + ".bak"), !c.warned);
        // The copy must hold the damaged text as it was, without the part that could be read.
        if (!c.warned) EXPECT_EQ(test::readFile(file() + ".bak"), c.text);
    }
}

// "decks" nested far deeper than any file the program writes once crashed every start in a
// recursive copy; now it is a damaged file: nothing applied, the copy kept, a clean save after.
TEST_F(SessionTest, ADeeplyNestedFileIsDamagedAndKeptBeside) {
    // 300,000 nested arrays, properly closed, so only the depth is unusual and not the syntax.
    const std::string deep = "{\"clean\": false, \"decks\": " + std::string(300000, '[') + std::string(300000, ']') + "}";
    test::writeFile(file(), deep);
    App app;
    app.restoreSession();
    // Even with "clean": false there is no message, because nothing of the file was applied.
    EXPECT_EQ(app.status.text, "");
    EXPECT_EQ(test::readFile(file() + ".bak"), deep);
    app.saveSession(true);
    // The save may still be waiting in the background writer, so the file is read only after the
    // flush.
    zol::platform::flushBackgroundWrites();
    EXPECT_NE(test::readFile(file()).find("\"clean\": true"), std::string::npos);
}

// A named pipe as "sesion.json" is neither waited on nor replaced by the saves of the run.
TEST_F(SessionTest, APipeUnderTheNameIsLeftAlone) {
    // Opening a pipe for reading normally blocks until someone writes to it, so reaching the end
    // of the test is itself part of the check.
    ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
    App app;
    app.restoreSession();
    app.saveSession(false);
    app.saveSession(true);
    // The type is checked only once no queued write could still replace the pipe.
    zol::platform::flushBackgroundWrites();
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // A save that renamed a new file over the name would leave a regular file here.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists(file() + ".bak"));
}

TEST_F(SessionTest, AMissingTrackLeavesTheDeckEmptyWithItsMixerValues) {
    test::writeFile(file(), R"({"clean": true, "decks": [{"path": "/no/existe.wav", "pos": 12, "fader": 0.45}]})");
    App app;
    app.restoreSession();
    // The file is found missing before any load is started, so the counter never goes up.
    EXPECT_EQ(app.trackLoader.loading[0].load(), 0);
    // Nothing stays pending that could move a track loaded later to second 12.
    EXPECT_TRUE(app.decks[0].resumeSeekPath.empty());
    EXPECT_EQ(app.engine.controls[0].fader.load(), 0.45f);
}

TEST_F(SessionTest, ARealTrackComesBackPausedAtItsPlace) {
    fixtures::TempDir music;
    const std::string wav = music.file("Sesión 120.wav");
    ASSERT_TRUE(fixtures::writeWav(wav, fixtures::makeDrumPattern(120.0, 20.0)));
    // The path is put into the JSON unescaped, which works as long as it has no quotes or
    // backslashes.
    test::writeFile(file(), R"({"clean": false, "crossfader": 0.3, "decks": [{"path": ")" + wav +
                                R"(", "pos": 12.5, "pitch": 0.01}, {}]})");
    App app;
    app.restoreSession();
    EXPECT_EQ(app.status.text, kWarning);
    // Path and place wait on the deck until the track arrives, since a seek needs a loaded track.
    EXPECT_EQ(app.decks[0].resumeSeekPath, utf8ToWide(wav));
    EXPECT_EQ(app.decks[0].resumeSeekPos, 12.5);
    EXPECT_EQ(app.trackLoader.loading[0].load(), 1);
    // Saved while still loading: the restored path and place, not an empty deck.
    app.saveSession(false);
    std::string text = test::readFile(file());
    EXPECT_NE(text.find("\"path\": \"" + wav + "\""), std::string::npos);
    EXPECT_NE(text.find("\"pos\": 12.5"), std::string::npos);

    ASSERT_TRUE(waitForTrack(app, 0));
    // A few more blocks give the engine time to carry out the seek that follows the load.
    for (int i = 0; i < 4; ++i) audioPeriod(app);
    // -1 means that no seek is waiting any more.
    EXPECT_EQ(app.decks[0].resumeSeekPos, -1.0);
    EXPECT_NEAR(app.deckPosition(0), 12.5, 1e-6);
    EXPECT_FALSE(app.engine.status[0].playing.load());
    app.saveSession(false);
    text = test::readFile(file());
    // The same place as in the earlier save, but now taken from the loaded deck and not from the
    // pending values.
    EXPECT_NE(text.find("\"pos\": 12.5"), std::string::npos);
    EXPECT_NE(text.find("\"path\": \"" + wav + "\""), std::string::npos);
}

TEST_F(SessionTest, AFailedRestoreDoesNotShadowTheNextLoad) {
    App app;
    app.decks[0].resumeSeekPath = L"/música/ya no está.wav";
    app.decks[0].resumeSeekPos = 30.0;
    // The deck's own path differs from the pending one and wins. In the exact-text test above the
    // deck's path is empty, and there the pending values are written.
    app.decks[0].path = L"/música/otra.wav"; // the user loaded another track since
    app.saveSession(false);
    const std::string text = test::readFile(file());
    EXPECT_NE(text.find("\"path\": \"/música/otra.wav\""), std::string::npos);
    EXPECT_EQ(text.find("ya no está"), std::string::npos);
}

TEST_F(SessionTest, TheAppSavesEveryFiveSecondsUncleanAndCleanAtShutdown) {
    // Settings are written before init(), which reads them together with the session.
    test::writeFile(dir + "/ajustes.json", R"({"uiVer": 9, "device": "ninguno", "periodMs": 20})");
    test::writeFile(file(), R"({"clean": true, "crossfader": 0.35})");
    App app;
    // Set up before init() and update(), so that both find an ImGui context.
    test::ImGuiHarness h;
    ASSERT_TRUE(app.init(nullptr, true));
    EXPECT_EQ(app.engine.crossfader.load(), 0.35f);
    EXPECT_NE(app.status.text, kWarning); // a clean end says nothing
    app.update();
    // The first update comes well before five seconds, so the file still holds the hand-written
    // "clean": true.
    EXPECT_NE(test::readFile(file()).find("\"clean\": true"), std::string::npos); // no save yet
    // Moves the App's clock 5.1 s ahead, just past the interval, without waiting.
    app.clockShiftForTest = std::chrono::milliseconds(5100);
    app.update();
    // While the App runs its saves say unclean, so a crash at any later moment leaves a file that
    // warns at the next start.
    EXPECT_NE(test::readFile(file()).find("\"clean\": false"), std::string::npos);
    EXPECT_NE(test::readFile(file()).find("\"crossfader\": 0.3499999940395355"), std::string::npos);
    // During a final fade the master is low; the settings keep the level the user had set.
    app.fadeStart = app.now;
    app.fadeLevel = 0.7f;
    app.engine.masterVolume.store(0.1f);
    app.shutdown();
    EXPECT_NE(test::readFile(file()).find("\"clean\": true"), std::string::npos);
    // Saving the master as it stands would start the next session at 0.1.
    EXPECT_EQ(app.settings.masterVol, 0.7f);
    EXPECT_NE(test::readFile(dir + "/ajustes.json").find("\"masterVol\": 0.699999988079071"), std::string::npos);
}

} // namespace
} // namespace zol
