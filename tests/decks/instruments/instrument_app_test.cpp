// The App's side of the instruments on a whole App with its offline engine: pad loading with the
// two-minute limit, installation and release of samples after the audio thread's acknowledgement,
// a full command ring, the default pads, the stored "instrumentos" object with its clamps and the
// demonstration patterns playing through the engine (the rack file's tests are in tests/rack).
#include <gtest/gtest.h>

#include "decks/instrument_patterns.h"
#include "audio/audio_engine.h"
#include "decks/one_shots.h"
#include "decks/sampler_pads.h"
#include "platform/file_io.h"
#include "tests/decks/deck_test_app.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zol {
namespace {

using decktest::DeckAppTest;
using json = nlohmann::json;

// Drives pad loading, sample installs, pad events and stored state from one thread that plays both
// sides of the App. The App side queues commands with setPadSample and sendPadEvent, audioPeriod
// lets the engine drain them, and collectPadLoads takes finished decodes and lets go of replaced
// samples. That order matters: a replaced sample stays alive until an audioPeriod has acknowledged
// its successor and a later collectPadLoads has seen the acknowledgement in padAck. The state
// tests rebuild the App with TearDown and SetUp, so what they read back comes from the JSON text
// alone.
class InstrumentAppTest : public DeckAppTest {
protected:
    // Tests that rebuild the App in the middle call this again, because a reference taken earlier
    // belonged to the App that was destroyed.
    InstrumentSection& inst() { return app->instruments(); }

    // Runs frames until no pad load is pending (at most 20 s of wall time).
    void waitForPadLoads() {
        // Each round collects before it sleeps, so a load that has already finished costs no wait.
        // No audioPeriod runs here: a command queued meanwhile is still in the ring when this
        // returns.
        for (int i = 0; i < 2000 && !app->padLoads.empty(); ++i) {
            app->collectPadLoads();
            if (app->padLoads.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A fatal assertion in a helper leaves the helper but not the test that called it, so
        // after a timeout the caller goes on and its own checks fail as well.
        ASSERT_TRUE(app->padLoads.empty());
    }

    // The low default rate keeps the long files small: 600 s is 4.8 million frames at 8000 Hz
    // against 28.8 million at 48000 Hz. The write is checked with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    std::wstring wav(const std::string& name, double seconds, uint32_t rate = 8000) {
        const std::string path = dataDir.file(name);
        std::string error;
        EXPECT_TRUE(fixtures::writeWav(path, fixtures::makeSine(440.0, seconds, rate, 1, 0.5f),
                                       fixtures::WavFormat::Int16, &error))
            << error;
        return fixtures::widen(path);
    }
};

TEST_F(InstrumentAppTest, PadFilesLongerThanTwoMinutesAreRefused) {
    struct Case {
        double seconds;
        bool accepted;
    };
    // The first two lengths sit one second either side of the 120 s limit. The short one comes
    // last to show that a refusal does not get in the way of the next load.
    const Case cases[] = {{119.0, true}, {121.0, false}, {1.5, true}};
    int pad = 0;
    for (const Case& c : cases) {
        const std::wstring path = wav("pad" + std::to_string(pad) + ".wav", c.seconds);
        // Cleared for each case, since the warning left by the 121 s file would otherwise still be
        // there when the third case expects an empty text.
        app->status = StatusLine{};
        app->loadPadFile(pad, path);
        // The flag is set by loadPadFile itself, before any result has been collected.
        EXPECT_TRUE(app->pads[size_t(pad)].loading);
        waitForPadLoads();
        EXPECT_FALSE(app->pads[size_t(pad)].loading);
        if (c.accepted) {
            ASSERT_TRUE(app->pads[size_t(pad)].sample) << c.seconds;
            // The pad takes the file's name without its extension: "pad0.wav" becomes "pad0".
            EXPECT_EQ(app->pads[size_t(pad)].name, "pad" + std::to_string(pad));
            EXPECT_EQ(app->pads[size_t(pad)].path, path);
            // -1 marks a sound that is not one of the built-in ones; those carry their index from
            // 0.
            EXPECT_EQ(app->pads[size_t(pad)].builtIn, -1);
            EXPECT_TRUE(app->status.text.empty());
        } else {
            // This pad held nothing before the load, so a refusal leaves it empty.
            EXPECT_FALSE(app->pads[size_t(pad)].sample);
            // The message counts pads from 1: the refused file goes to index 1 and is reported as
            // pad 2.
            EXPECT_EQ(app->status.text,
                      "La muestra del pad " + std::to_string(pad + 1) + " dura más de 2 minutos: elige una más corta.");
            EXPECT_TRUE(app->status.warning);
        }
        // Advances after a refusal too, so every case has a pad and a file of its own.
        ++pad;
    }
}

TEST_F(InstrumentAppTest, ALongFileIsRefusedFromItsDeclaredLengthBeforeDecoding) {
    // Ten minutes: the length the file declares decides, so nothing of it is decoded.
    const std::wstring path = wav("long.wav", 600.0);
    // At 8000 Hz a whole number of seconds is a whole number of frames, so the tolerance only has
    // to absorb rounding.
    EXPECT_NEAR(padFileDeclaredSeconds(path), 600.0, 1e-6);
    const PadDecodeResult r = decodePadFile(path);
    EXPECT_TRUE(r.tooLong);
    EXPECT_FALSE(r.track);
    const std::wstring missing = dataDir.wfile("missing.wav");
    // A negative length means that none could be read, which keeps a missing file apart from an
    // empty one of 0 s.
    EXPECT_LT(padFileDeclaredSeconds(missing), 0.0);
    const PadDecodeResult none = decodePadFile(missing);
    // A missing file gives no track but is not reported as too long, so the caller can choose
    // between the two messages.
    EXPECT_FALSE(none.tooLong);
    EXPECT_FALSE(none.track);
}

TEST_F(InstrumentAppTest, UnreadablePadFileKeepsThePreviousSound) {
    app->fillDefaultPads();
    // The second reference lets the end of the test check that the pad holds the very same track
    // object, not an equal copy.
    const TrackPtr before = app->pads[4].sample;
    ASSERT_TRUE(before);
    const std::string junk = dataDir.file("junk.wav");
    std::ofstream(junk) << "no es audio";
    app->loadPadFile(4, fixtures::widen(junk));
    app->loadPadFile(17, fixtures::widen(junk));  // no such pad: nothing
    app->loadPadFile(5, L"");                     // no path: nothing
    // Of the three calls just one queued a load; the bad pad number and the empty path were turned
    // away before that.
    EXPECT_EQ(app->padLoads.size(), 1u);
    waitForPadLoads();
    EXPECT_EQ(app->status.text, "No se pudo abrir la muestra del pad 5.");
    EXPECT_EQ(app->pads[4].sample, before);
}

TEST_F(InstrumentAppTest, ReplacedSamplesAreReleasedOnlyAfterTheAudioThreadMovedOn) {
    TrackPtr first = renderOneShot(0, 48000.0);
    TrackPtr second = renderOneShot(1, 48000.0);
    // The last argument is the built-in index the pad will report, and the path is empty because
    // no file is involved.
    app->setPadSample(2, first, "uno", L"", 0);
    audioPeriod();
    app->setPadSample(2, second, "dos", L"", 1);
    // The first sample moves to the retired list instead of being freed, because the audio thread
    // may still be reading it until it drains the second install.
    ASSERT_EQ(app->padRetired.size(), 1u);
    app->collectPadLoads();
    EXPECT_EQ(app->padRetired.size(), 1u);  // not yet acknowledged
    // The test gives up its own reference, so from here the sample lives just as long as the App
    // holds it.
    std::weak_ptr<Track> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired());
    audioPeriod();
    app->collectPadLoads();
    EXPECT_TRUE(app->padRetired.empty());
    EXPECT_TRUE(watch.expired());
    // The acknowledgement carries the sequence number of the last install drained for this pad,
    // here the newest one handed out.
    EXPECT_EQ(inst().padAck[2].load(), uint32_t(app->padSeq));
}

TEST_F(InstrumentAppTest, AFullRingKeepsTheOldSoundAliveUntilALaterInstallLands) {
    TrackPtr a = renderOneShot(0, 48000.0);
    app->setPadSample(0, a, "a", L"", 0);
    audioPeriod();
    // Fill the ring.
    AudioCommand filler;
    // The filler is given no sample, so draining it leaves the installed sound in place.
    filler.code = CmdPad;
    filler.value = 0.0;
    // push returns false once the ring has no room, which ends the loop with every slot taken.
    while (app->engine.commands.push(filler)) {}
    std::weak_ptr<Track> watchA = a;
    a.reset();
    app->setPadSample(0, renderOneShot(1, 48000.0), "b", L"", 1);  // dropped
    // The App's view moves on to "b" although the command was lost; from here the App and the
    // engine disagree about what the pad holds.
    EXPECT_EQ(app->pads[0].name, "b");
    audioPeriod();  // drains the fillers; the pad still plays a
    app->collectPadLoads();
    // An emptied ring is no proof that "b" arrived. Releasing "a" now would leave the engine with
    // a pointer to freed memory.
    EXPECT_FALSE(watchA.expired());
    std::weak_ptr<Track> watchB = app->pads[0].sample;
    // The acknowledgement of "c" has a later number than both earlier installs, so it releases
    // "a", which was playing, and "b", which never reached the engine.
    app->setPadSample(0, renderOneShot(2, 48000.0), "c", L"", 2);
    audioPeriod();
    app->collectPadLoads();
    EXPECT_TRUE(watchA.expired());
    EXPECT_TRUE(watchB.expired());
    EXPECT_TRUE(app->padRetired.empty());
}

TEST_F(InstrumentAppTest, DefaultPadsFillOnlyWhatNobodyEmptied) {
    app->pads[2].userEmptied = true;
    app->fillDefaultPads();
    for (int p = 0; p < 16; ++p) {
        // The built-in sounds go to pads 0 to 7 with the same index; pad 2 is skipped for its flag
        // and pads 8 to 15 have no default.
        if (p < 8 && p != 2) {
            ASSERT_TRUE(app->pads[size_t(p)].sample) << p;
            EXPECT_EQ(app->pads[size_t(p)].builtIn, p);
            EXPECT_EQ(app->pads[size_t(p)].name, oneShotName(p));
        } else {
            EXPECT_FALSE(app->pads[size_t(p)].sample) << p;
            EXPECT_EQ(app->pads[size_t(p)].builtIn, -1);
        }
    }
    const int seq = app->padSeq;
    app->fillDefaultPads();
    EXPECT_EQ(app->padSeq, seq);  // nothing put on twice
}

TEST_F(InstrumentAppTest, PadEventsReachTheVoices) {
    app->fillDefaultPads();
    // In hold mode the pad sounds while it is pressed, so the release below has to end it.
    inst().padMode[1].store(PadHold);
    audioPeriod();
    app->sendPadEvent(1, PadOpPress);
    audioPeriod();
    EXPECT_TRUE(inst().pads[1].playing);
    app->sendPadEvent(1, PadOpRelease);
    // The voice gets four periods, 4 × 256 = 1024 frames, to end after the release; it is not
    // required to stop within the first.
    for (int i = 0; i < 4; ++i) audioPeriod();
    EXPECT_FALSE(inst().pads[1].playing);
    app->sendPadEvent(0, PadOpPress);
    app->sendPadEvent(3, PadOpPress);
    audioPeriod();
    // The event names pad 0, yet pad 3 has to stop as well: this operation acts on all pads
    // whatever its pad number.
    app->sendPadEvent(0, PadOpStopAll);
    for (int i = 0; i < 4; ++i) audioPeriod();
    EXPECT_FALSE(inst().pads[0].playing);
    EXPECT_FALSE(inst().pads[3].playing);
}

TEST_F(InstrumentAppTest, StateRoundTripRestoresEveryParameter) {
    InstrumentSection& s = inst();
    s.clockSource.store(2);
    s.ownBpm.store(131.7f);
    s.enterOnBar.store(false);
    s.busVolume.store(0.33f);
    s.busToHeadphones.store(true);
    s.drumPattern.store(5);
    // This value does not survive: loadDrumStyle below writes the style's own swing over it.
    s.swing.store(0.61f);
    s.drumVolume.store(0.9f);
    loadDrumStyle(s, 5, 5);  // Trap: 32 steps
    loadDrumStyle(s, 2, 2);
    s.voiceLevel[3].store(0.1f);
    s.voiceTune[6].store(0.77f);
    s.voiceDecay[0].store(0.05f);
    s.voiceMute[7].store(true);
    s.bassPattern.store(3);
    s.bassRoot.store(4);
    s.bassOctave.store(-1);
    s.bassWave.store(1);
    s.bassCutoff.store(0.8f);
    s.bassResonance.store(0.95f);
    s.bassEnvMod.store(0.1f);
    s.bassDecay.store(0.2f);
    s.bassAccent.store(0.3f);
    s.bassDrive.store(0.4f);
    s.bassVolume.store(0.5f);
    loadBassPreset(s, 3, 3);
    s.samplerVolume.store(0.45f);
    s.loopsOnBeat.store(false);
    s.padMode[4].store(2);
    s.padVolume[9].store(0.25f);
    app->fillDefaultPads();
    // Pad 10 gets a name and a path but no sample, like a pad whose file has gone missing; both
    // must outlive the round trip.
    app->pads[10].name = "voz";
    app->pads[10].path = L"/no/existe/voz.wav";
    const std::string text = app->instrumentsToJson();
    // Copied out now because the section s refers to is destroyed with the App further down.
    uint8_t cells[kDrumPatternCount][kDrumVoiceCount][kDrumMaxSteps];
    for (int p = 0; p < kDrumPatternCount; ++p)
        for (int v = 0; v < kDrumVoiceCount; ++v)
            for (int i = 0; i < kDrumMaxSteps; ++i) cells[p][v][i] = s.drumCells[size_t(p)][size_t(v)][size_t(i)].load();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // 0.8f is exactly this number as a double. Written in full, it converts back to the same
    // float, which is what lets the checks below compare with EXPECT_EQ instead of a tolerance.
    EXPECT_NE(text.find("0.800000011920929"), std::string::npos);  // 32-bit floats at their 64-bit value

    // A new App starts without any of the values stored above; s must not be used after this.
    DeckAppTest::TearDown();
    DeckAppTest::SetUp();
    ASSERT_TRUE(app->instrumentsFromJson(text));
    InstrumentSection& t = inst();
    EXPECT_EQ(t.clockSource.load(), 2);
    EXPECT_EQ(t.ownBpm.load(), 131.7f);
    EXPECT_FALSE(t.enterOnBar.load());
    EXPECT_EQ(t.busVolume.load(), 0.33f);
    EXPECT_TRUE(t.busToHeadphones.load());
    EXPECT_EQ(t.drumPattern.load(), 5);
    EXPECT_EQ(t.swing.load(), 0.56f);  // the swing of the style loaded last (Tech house)
    EXPECT_EQ(t.drumSteps[5].load(), 32);
    EXPECT_EQ(t.drumSteps[2].load(), 16);
    for (int p = 0; p < kDrumPatternCount; ++p)
        for (int v = 0; v < kDrumVoiceCount; ++v)
            for (int i = 0; i < kDrumMaxSteps; ++i)
                ASSERT_EQ(t.drumCells[size_t(p)][size_t(v)][size_t(i)].load(), cells[p][v][i]) << p << " " << v << " " << i;
    EXPECT_EQ(t.voiceLevel[3].load(), 0.1f);
    EXPECT_EQ(t.voiceTune[6].load(), 0.77f);
    EXPECT_EQ(t.voiceDecay[0].load(), 0.05f);
    EXPECT_TRUE(t.voiceMute[7].load());
    EXPECT_EQ(t.bassPattern.load(), 3);
    EXPECT_EQ(t.bassRoot.load(), 4);
    EXPECT_EQ(t.bassOctave.load(), -1);
    EXPECT_EQ(t.bassWave.load(), 1);
    EXPECT_EQ(t.bassCutoff.load(), 0.8f);
    EXPECT_EQ(t.bassResonance.load(), 0.95f);
    EXPECT_EQ(t.bassEnvMod.load(), 0.1f);
    EXPECT_EQ(t.bassDecay.load(), 0.2f);
    EXPECT_EQ(t.bassAccent.load(), 0.3f);
    EXPECT_EQ(t.bassDrive.load(), 0.4f);
    EXPECT_EQ(t.bassVolume.load(), 0.5f);
    uint16_t electro[16];
    bassPresetSteps(3, electro);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.bassSteps[3][size_t(i)].load(), electro[i]);
    EXPECT_EQ(t.samplerVolume.load(), 0.45f);
    EXPECT_FALSE(t.loopsOnBeat.load());
    EXPECT_EQ(t.padMode[4].load(), 2);
    EXPECT_EQ(t.padVolume[9].load(), 0.25f);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(app->pads[size_t(p)].builtIn, p);
    EXPECT_EQ(app->pads[10].path, L"/no/existe/voz.wav");
    EXPECT_EQ(app->pads[10].name, "voz");
    EXPECT_FALSE(app->pads[11].sample);
    // The load of pad 10 fails and must be finished first, so that the second text is written from
    // a settled state.
    waitForPadLoads();
    // Comparing the whole text also covers stored fields without a check of their own, and shows
    // that the failed load kept the path and name of pad 10.
    EXPECT_EQ(app->instrumentsToJson(), text);
}

TEST_F(InstrumentAppTest, ReadingClampsAndToleratesWrongTypes) {
    struct Case {
        const char* json;
        std::function<void(InstrumentSection&)> check;
    };
    const std::vector<Case> cases = {
        {R"({"reloj":{"bpm":500}})", [](InstrumentSection& s) { EXPECT_EQ(s.ownBpm.load(), 220.0f); }},
        {R"({"reloj":{"bpm":"rapido","sync":9}})",
         [](InstrumentSection& s) {
             // A text where a number belongs leaves the tempo at its default of 124.
             EXPECT_EQ(s.ownBpm.load(), 124.0f);
             EXPECT_EQ(s.clockSource.load(), 3);
         }},
        {R"({"ritmos":{"swing":0.9}})", [](InstrumentSection& s) { EXPECT_EQ(s.swing.load(), 0.75f); }},
        {R"({"ritmos":{"swing":0.2}})", [](InstrumentSection& s) { EXPECT_EQ(s.swing.load(), 0.5f); }},
        {R"({"bajo":{"octava":-3,"onda":7}})",
         [](InstrumentSection& s) {
             EXPECT_EQ(s.bassOctave.load(), -1);
             EXPECT_EQ(s.bassWave.load(), 1);
         }},
        {R"({"sampler":{"pads":[{"modo":5,"volumen":1.5}]}})",
         [](InstrumentSection& s) {
             EXPECT_EQ(s.padMode[0].load(), 2);
             EXPECT_EQ(s.padVolume[0].load(), 1.0f);
         }},
        {R"({"reloj":{"volumen":1.5},"bajo":{"corte":-2,"tonica":14}})",
         [](InstrumentSection& s) {
             EXPECT_EQ(s.busVolume.load(), 1.0f);
             EXPECT_EQ(s.bassCutoff.load(), 0.0f);
             EXPECT_EQ(s.bassRoot.load(), 11);
         }},
        {R"({"bajo":{"patrones":[[1.5, 33024, "x", 300]]}})",
         [](InstrumentSection& s) {
             // 1.5 is not a whole number and is stored as an empty step, like the text two places
             // on.
             EXPECT_EQ(s.bassSteps[0][0].load(), 0);
             // 33024 is 32768 + 256; the top bit is dropped and 256 remains. 300 has no such bit
             // and passes unchanged.
             EXPECT_EQ(s.bassSteps[0][1].load(), 256);
             EXPECT_EQ(s.bassSteps[0][2].load(), 0);
             EXPECT_EQ(s.bassSteps[0][3].load(), 300);
             EXPECT_EQ(s.bassSteps[0][4].load(), 7);  // kept
         }},
        {R"({"ritmos":{"patrones":[{"pasos":24,"filas":{"bombo":"X.x.............................x"}}]}})",
         [](InstrumentSection& s) {
             // 24 is not a pattern length and is read as 16.
             EXPECT_EQ(s.drumSteps[0].load(), 16);
             // In a row "X" is stored as 2, "x" as 1 and "." as 0.
             EXPECT_EQ(s.drumCells[0][0][0].load(), 2);
             EXPECT_EQ(s.drumCells[0][0][1].load(), 0);
             EXPECT_EQ(s.drumCells[0][0][2].load(), 1);
             EXPECT_EQ(s.drumCells[0][0][3].load(), 0);
             EXPECT_EQ(s.drumCells[0][1][4].load(), 0);  // "caja" missing: cleared
         }},
        {R"({"ritmos":{"patrones":[{"pasos":32,"filas":{"bombo":"X.x"}}]}})",
         [](InstrumentSection& s) {
             EXPECT_EQ(s.drumSteps[0].load(), 32);
             EXPECT_EQ(s.drumCells[0][0][0].load(), 2);
             EXPECT_EQ(s.drumCells[0][0][2].load(), 1);
             // The row has three characters, so step 3 lies past its end and is empty.
             EXPECT_EQ(s.drumCells[0][0][3].load(), 0);
         }},
        {R"({"ritmos":{"patrones":[{"pasos":16}, 7]}})",
         [](InstrumentSection& s) {
             EXPECT_EQ(s.drumCells[0][1][4].load(), 0);   // "filas" missing clears the pattern
             EXPECT_EQ(s.drumCells[1][1][4].load(), 2);   // not an object: kept
         }},
        {R"({"ritmos":{"sonidos":{"caja":{"nivel":2},"tom":"alto"}}})",
         [](InstrumentSection& s) {
             EXPECT_EQ(s.voiceLevel[1].load(), 1.0f);
             EXPECT_EQ(s.voiceTune[1].load(), 0.5f);
             EXPECT_EQ(s.voiceLevel[5].load(), 0.3f);  // not an object: kept
         }},
        {R"({"reloj":[],"ritmos":5,"bajo":null,"sampler":"x"})",
         [](InstrumentSection& s) { EXPECT_EQ(s.clockSource.load(), 3); }},
    };
    for (const Case& c : cases) {
        DeckAppTest::TearDown();
        DeckAppTest::SetUp();
        InstrumentSection& s = inst();
        // These values are planted so that kept and cleared can be told apart: a check that finds
        // 7, 0.3 or 2 afterwards proves the reader did not touch that place.
        s.clockSource.store(3);
        s.bassSteps[0][4].store(7);
        s.voiceLevel[5].store(0.3f);
        for (int p = 0; p < 2; ++p) s.drumCells[size_t(p)][1][4].store(2);
        ASSERT_TRUE(app->instrumentsFromJson(c.json)) << c.json;
        c.check(s);
    }
    // The result is false just for text that is no JSON object as a whole; the wrong members above
    // were all accepted.
    EXPECT_FALSE(app->instrumentsFromJson("[1,2]"));
    EXPECT_FALSE(app->instrumentsFromJson("{roto"));
    EXPECT_FALSE(app->instrumentsFromJson(""));
}

TEST_F(InstrumentAppTest, StoredPadsAreRestoredWithoutNeedlessWork) {
    app->fillDefaultPads();
    const TrackPtr three = app->pads[3].sample;
    // The position in the list is the pad number: the fifth entry puts sound 2 on pad 4.
    const std::string text = R"({"sampler":{"pads":[
        {"vacio":true}, {"incluido":1}, {"incluido":9, "vacio":true}, {"incluido":3},
        {"incluido":2}, {}, {}, {}, {}, {}, {}, {"vacio":true}]}})";
    ASSERT_TRUE(app->instrumentsFromJson(text));
    EXPECT_FALSE(app->pads[0].sample);
    // Taking away a sound marks the pad as emptied, which later keeps fillDefaultPads from filling
    // it again.
    EXPECT_TRUE(app->pads[0].userEmptied);
    EXPECT_EQ(app->pads[1].builtIn, 1);
    EXPECT_FALSE(app->pads[2].sample);      // 9 is no sound: falls through to "vacio"
    EXPECT_TRUE(app->pads[2].userEmptied);
    EXPECT_EQ(app->pads[3].sample, three);  // already holds sound 3: not synthesised again
    EXPECT_EQ(app->pads[4].builtIn, 2);
    EXPECT_EQ(app->pads[4].name, "Láser");
    EXPECT_FALSE(app->pads[11].userEmptied);  // held nothing: unchanged
    app->fillDefaultPads();
    EXPECT_FALSE(app->pads[0].sample);  // emptied pads stay empty
}

TEST_F(InstrumentAppTest, DemonstrationPatternsPlayThroughTheEngine) {
    app->resetInstruments();
    InstrumentSection& s = inst();
    EXPECT_TRUE(s.drumsOn.load());
    EXPECT_TRUE(s.bassOn.load());
    const DrumStyle& techno = kDrumStyles[1];
    // A style has 16 steps per row, so the upper half of the 32 cells must be empty.
    for (int v = 0; v < kDrumVoiceCount; ++v)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(s.drumCells[0][size_t(v)][size_t(i)].load(), i < 16 ? drumCellFromChar(techno.rows[v][i]) : 0);
    uint16_t acid[16];
    bassPresetSteps(0, acid);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.bassSteps[0][size_t(i)].load(), acid[i]);
    // A step packs the note and its flags into one number: note 12 with a slide here, note 3 with
    // an accent below.
    EXPECT_EQ(acid[2], uint16_t(12 | kBassNoteOn | kBassSlide));
    EXPECT_EQ(acid[4], uint16_t(3 | kBassNoteOn | kBassAccent));
    // Free-running at 124 with no deck: four seconds of engine output hold the drums.
    s.clockSource.store(ClockOwnTempo);
    float peak = 0.0f;
    std::vector<float> out(512);
    // 48000 × 4 / 256 is 750 periods of 256 stereo frames, four seconds at 48 kHz.
    for (int i = 0; i < 48000 * 4 / 256; ++i) {
        app->audioEngine().process(out.data(), 256, 2);
        for (float x : out) peak = std::max(peak, std::fabs(x));
    }
    // At 124 beats per minute four seconds hold about 8.3 beats. Even if the whole first bar is
    // spent waiting, beats 4 to 8 still give five kicks.
    EXPECT_GE(s.hitCount[DrumKick].load(), 4);  // from the first bar on, one kick per beat
    EXPECT_TRUE(s.drumRunningShown.load());
    // No deck has a track, so this level comes from the instruments.
    EXPECT_GT(peak, 0.05f);
}

} // namespace
} // namespace zol
