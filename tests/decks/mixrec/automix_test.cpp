// Automix: the fade-length table, the smoothstep, the choice of decks and the queue edits; the
// per-frame step on decks given their tracks directly; and whole runs over generated 128 BPM
// files through the real track loader with the engine rendered offline.
#include "tests/decks/deck_test_app.h"

#include "app/text.h"
#include "decks/automix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zol {
namespace {

using decktest::DeckAppTest;

// The limit is beats * 60 / BPM, held between 3 and 40 s. Sixteen beats at 128 BPM give 7.5 s;
// four beats give 1.875 s and are raised to 3; 64 beats at 90 BPM give 42.67 s and are cut to 40.
// A tempo of zero, below zero or NaN yields 10 s in place of a quotient.
TEST(AutomixRules, FadeLengthTable) {
    struct Case {
        double bpm;
        int32_t beats;
        double limit;
    };
    const Case cases[] = {
        {128.0, 16, 7.5}, {128.0, 64, 30.0}, {90.0, 64, 40.0}, {128.0, 4, 3.0},
        {0.0, 16, 10.0},  {-5.0, 16, 10.0},  {128.0, 0, 3.0},  {128.0 * 1.08, 32, 32 * 60.0 / (128.0 * 1.08)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, " << c.beats << " beats");
        EXPECT_NEAR(automixFadeLimit(c.bpm, c.beats), c.limit, 1e-9);
    }
    EXPECT_NEAR(64 * 60.0 / 90.0, 42.67, 0.01);  // the value the 40 s limit cuts
    EXPECT_EQ(automixFadeLimit(std::nan(""), 16), 10.0);
}

// The fade runs from where the crossfader stood to the incoming deck's end, 0 for A and 1 for B,
// weighted by 3t^2 - 2t^3. Halfway the weight is 0.5, so 0.3 towards 1 stands at 0.3 + 0.7 * 0.5 =
// 0.65. At a quarter it is 0.1875 - 0.03125 = 0.15625, so 1 towards 0 stands at 0.84375.
TEST(AutomixRules, SmoothstepFromWhereTheCrossfaderStood) {
    EXPECT_NEAR(automixCrossfader(0.3f, 1, 0.5), 0.65f, 1e-6);
    EXPECT_NEAR(automixCrossfader(0.3f, 1, 0.0), 0.3f, 1e-6);
    EXPECT_NEAR(automixCrossfader(0.3f, 1, 1.0), 1.0f, 1e-6);
    EXPECT_NEAR(automixCrossfader(1.0f, 0, 0.5), 0.5f, 1e-6);
    EXPECT_NEAR(automixCrossfader(1.0f, 0, 0.25), 1.0f - 0.15625f, 1e-6);
    // The arguments are the clock, the start and the length, and the result is clamped to 0..1:
    // (13 - 12) / 5 = 0.2. A clock that is NaN counts as no progress, so it cannot carry NaN into
    // the crossfader.
    EXPECT_EQ(automixProgress(10.0, 12.0, 5.0), 0.0);
    EXPECT_EQ(automixProgress(20.0, 12.0, 5.0), 1.0);
    EXPECT_NEAR(automixProgress(13.0, 12.0, 5.0), 0.2, 1e-12);
    EXPECT_EQ(automixProgress(std::nan(""), 12.0, 5.0), 0.0);
}

// With a single deck playing, that deck fades out whatever the crossfader says: A even at 0.9, B
// even at 0.1. The crossfader decides only when both play, and -1 stands for no deck to fade.
TEST(AutomixRules, DeckToFadeOut) {
    EXPECT_EQ(automixFromDeck(true, false, 0.9f), 0);
    EXPECT_EQ(automixFromDeck(false, true, 0.1f), 1);
    EXPECT_EQ(automixFromDeck(true, true, 0.5f), 0);   // exactly half: from A to B
    EXPECT_EQ(automixFromDeck(true, true, 0.51f), 1);
    EXPECT_EQ(automixFromDeck(false, false, 0.5f), -1);
}

// The moved entry ends at the target index of the resulting list, so moving 0 to 3 puts it after
// three others. A move onto itself or with an index outside the list returns false, and the checks
// further down rely on the list being unchanged after those refusals.
TEST(AutomixRules, MoveAndRemove) {
    std::vector<std::wstring> l = {L"0", L"1", L"2", L"3", L"4"};
    ASSERT_TRUE(moveAutomixEntry(l, 0, 3));
    EXPECT_EQ(l, (std::vector<std::wstring>{L"1", L"2", L"3", L"0", L"4"}));
    ASSERT_TRUE(moveAutomixEntry(l, 4, 0));
    EXPECT_EQ(l, (std::vector<std::wstring>{L"4", L"1", L"2", L"3", L"0"}));
    EXPECT_FALSE(moveAutomixEntry(l, 2, 2));
    EXPECT_FALSE(moveAutomixEntry(l, -1, 2));
    EXPECT_FALSE(moveAutomixEntry(l, 1, 5));
    // The index names the entry that comes next and has to keep naming the same track when the
    // list shrinks. Here it names "3"; taking out entry 1 shifts "3" from place 3 to place 2, so
    // the index drops by one.
    int32_t index = 3;
    ASSERT_TRUE(removeAutomixEntry(l, 1, index));  // above the next entry: the same track stays next
    EXPECT_EQ(index, 2);
    EXPECT_EQ(l[size_t(index)], L"3");
    ASSERT_TRUE(removeAutomixEntry(l, 3, index));  // below: nothing moves
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(removeAutomixEntry(l, 7, index));
}

// Gives the Automix tests short forms of what a user and the frame loop do, on decks that hold
// their tracks without the loader. Tests set the App clock themselves, so a fade of several
// seconds takes only a few calls.
class AutomixAppTest : public DeckAppTest {
protected:
    // The paths are replaced under the library's mutex, directly in the playlist, so no queue edit
    // of the App runs and automix.index stays as it was. Tests that start with a.wav already on
    // deck A therefore set the index to 1 themselves.
    void setList(const std::vector<std::wstring>& paths) {
        const int32_t list = app->playlistIndex("Automix");
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.playlists[size_t(list)].paths = paths;
    }
    // The position travels as frames at 44100 per second. The period after the command lets the
    // engine take it, so later code reads the new position and not the old one.
    void seek(int deck, double seconds) {
        ASSERT_TRUE(app->sendAudioCommand(deck, CmdSeek, seconds * 44100.0, 0));
        audioPeriod();
    }
    void play(int deck) {
        ASSERT_TRUE(app->sendAudioCommand(deck, CmdPlay, 0.0, 0));
        audioPeriod();
    }
    // One frame of Automix at App time t.
    void step(double t) {
        // updateAutomix comes last, so it decides on positions and roles of this same frame.
        // Commands it sends wait for the next audio period, and sync changes it makes reach the
        // engine at the next updateSyncRoles. That is why tests render another period or take
        // another step before they look at the engine.
        app->now = t;
        app->finishTrackLoads();
        audioPeriod();
        app->releaseDeckTracks();
        app->updateSyncRoles();
        app->updateAutomix();
    }
};

// Covers the place in the list as well as the switch. An empty list refuses the switch with a
// warning, an index past the end (5 in a list of two) goes back to 0, and a valid index is kept.
TEST_F(AutomixAppTest, SwitchingOnAndOff) {
    app->setAutomix(true);
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "La lista Automix está vacía: arrastra pistas a la pestaña Automix.");
    EXPECT_TRUE(app->status.warning);
    setList({L"/x/a.wav", L"/x/b.wav"});
    app->automix.index = 5;
    app->setAutomix(true);
    EXPECT_TRUE(app->automix.on);
    EXPECT_EQ(app->automix.index, 0);
    EXPECT_EQ(app->status.text, "Automix activado.");
    app->automix.index = 1;
    app->setAutomix(false);
    EXPECT_EQ(app->status.text, "Automix detenido.");
    app->setAutomix(true);
    EXPECT_EQ(app->automix.index, 1);  // the place survives switching off and on
    // The list emptied while on: Automix goes off.
    setList({});
    app->updateAutomix();
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "Automix detenido.");
}

// With 16 beats at 128 BPM the limit is 7.5 s, and each case leaves less than that on deck A. The
// fade then takes what remains, 5.0 or 7.4 s, but no less than 1 s, so 0.2 s left still gives a
// fade of one second.
TEST_F(AutomixAppTest, TransitionLengthFollowsWhatRemains) {
    struct Case {
        double remaining;  // seconds left on deck A when Automix looks
        double length;
    };
    const Case cases[] = {{5.0, 5.0}, {0.2, 1.0}, {7.4, 7.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remaining);
        // A new App for each case, so the crossfader, the index and the running state of the last
        // transition do not carry over.
        app = std::make_unique<App>();
        app->settings.automixSync = false;
        loaded(0, 128.0, L"/x/a.wav");
        loaded(1, 128.0, L"/x/b.wav");
        setList({L"/x/a.wav", L"/x/b.wav"});
        // Entry 0 is taken as already on deck A, so entry 1, held by deck B, is the next to mix
        // in. When the transition ends the index moves to 2, past the list.
        app->automix.index = 1;
        app->setAutomix(true);
        app->engine.crossfader.exchange(0.3f);
        seek(0, 20.0 - c.remaining);
        play(0);
        // The fade is timed by app->now and not by rendered audio: three steps at the start, the
        // middle and just past the end run it whole, though deck A has hardly moved.
        step(100.0);
        ASSERT_EQ(app->automix.running, 1);
        EXPECT_EQ(app->automix.fromDeck, 0);
        EXPECT_EQ(app->automix.toDeck, 1);
        EXPECT_NEAR(app->automix.length, std::max(c.remaining, 1.0), 0.02);
        audioPeriod();
        EXPECT_TRUE(playing(1));
        // Halfway through the time the crossfader stands halfway along the smoothstep.
        step(100.0 + app->automix.length / 2.0);
        EXPECT_NEAR(app->engine.crossfader.load(), 0.65f, 1e-4);
        step(100.0 + app->automix.length + 0.01);
        EXPECT_EQ(app->automix.running, 0);
        EXPECT_EQ(app->engine.crossfader.load(), 1.0f);
        EXPECT_EQ(app->automix.index, 2);
        audioPeriod();
        EXPECT_FALSE(playing(0));
        EXPECT_TRUE(playing(1));
    }
}

// The other side of the limit: with 7.6 s left nothing may start yet. Each step then plays one
// more period of deck A, and the transition has to begin at the first look that finds 7.5 s or
// less, hence a length at most 0.02 s short of it.
TEST_F(AutomixAppTest, WaitsUntilTheFadeLengthRemains) {
    app->settings.automixSync = false;
    loaded(0, 128.0, L"/x/a.wav");
    loaded(1, 128.0, L"/x/b.wav");
    setList({L"/x/a.wav", L"/x/b.wav"});
    app->automix.index = 1;
    app->setAutomix(true);
    seek(0, 20.0 - 7.6);  // 16 beats at 128 BPM are 7.5 s
    play(0);
    step(1.0);
    EXPECT_EQ(app->automix.running, 0);
    EXPECT_FALSE(playing(1));
    for (int i = 0; i < 25 && !app->automix.running; ++i) step(1.0 + i * 0.01);
    EXPECT_EQ(app->automix.running, 1);
    EXPECT_LE(app->automix.length, 7.5);
    EXPECT_GT(app->automix.length, 7.5 - 0.02);
}

// Deck B already plays when the transition begins. A start that toggled the deck would pause it
// here, so B is checked both just after the start and after the end. With 2 s left on A, the step
// 2.5 s later lies past the fade.
TEST_F(AutomixAppTest, AnIncomingDeckAlreadyPlayingIsFadedInNotStopped) {
    app->settings.automixSync = false;
    loaded(0, 128.0, L"/x/a.wav");
    loaded(1, 128.0, L"/x/b.wav");
    setList({L"/x/a.wav", L"/x/b.wav"});
    app->automix.index = 1;
    app->setAutomix(true);
    app->engine.crossfader.exchange(0.5f);
    seek(0, 18.0);
    play(0);
    play(1);
    step(5.0);
    ASSERT_EQ(app->automix.running, 1);
    EXPECT_EQ(app->automix.fromDeck, 0);  // crossfader exactly at 0.5: A to B
    audioPeriod();
    EXPECT_TRUE(playing(1));
    step(5.0 + 2.5);
    audioPeriod();
    EXPECT_TRUE(playing(1));
    EXPECT_FALSE(playing(0));
}

// automixSync keeps its default here, unlike in the tests above, and deck B is taken into SYNC for
// the length of the fade. At 126 BPM it needs 128 / 126 - 1, about +1.6 %, to run with A.
TEST_F(AutomixAppTest, SyncDuringTheTransitionThenLetGo) {
    loaded(0, 128.0, L"/x/a.wav");
    loaded(1, 126.0, L"/x/b.wav");
    setList({L"/x/a.wav", L"/x/b.wav"});
    app->automix.index = 1;
    app->setAutomix(true);
    seek(0, 17.0);
    play(0);
    step(3.0);
    ASSERT_EQ(app->automix.running, 1);
    EXPECT_TRUE(app->decks[1].sync);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), 0);
    EXPECT_NEAR(app->decks[1].pitch, 128.0 / 126.0 - 1.0, 1e-6);
    step(3.0 + app->automix.length + 0.1);
    EXPECT_EQ(app->automix.running, 0);
    EXPECT_FALSE(app->decks[1].sync);
    // The deck's sync flag falls inside updateAutomix, after updateSyncRoles of the same step has
    // run. It takes this further step to clear the engine's sync target.
    step(3.0 + app->automix.length + 0.2);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), -1);
    EXPECT_NEAR(app->engine.controls[1].pitch.load(), 128.0 / 126.0 - 1.0, 1e-6);  // keeps its tempo
}

// ---- Whole runs through the real loader.

class AutomixRunTest : public AutomixAppTest {
protected:
    fixtures::TempDir files;
    std::vector<std::string> warnings;  // every distinct warning the run showed
    std::vector<float> crossfaderTrace;
    double statusTime = -1.0;
    std::string lastStatus;

    std::wstring drums(const std::string& name, double seconds = 20.0) {
        fixtures::DrumPattern p;
        p.bpm = 128.0;
        p.seconds = seconds;
        const std::string path = fixtures::writeAudioFile(files, name, fixtures::makeDrumPattern(p));
        EXPECT_FALSE(path.empty());
        return fixtures::widen(path);
    }
    // Runs after each frame. The same time and text mean the message is still the one seen before,
    // so a warning that stays up for many frames enters the list once, while the same text shown
    // anew counts again.
    void noteStatus() {
        if (app->status.time == statusTime && app->status.text == lastStatus) return;
        statusTime = app->status.time;
        lastStatus = app->status.text;
        if (app->status.warning) warnings.push_back(app->status.text);
    }
    // Frames of the real update() with 50 ms of audio each; the App clock moves with the audio.
    // While the loader works the audio waits, as a load takes no time at the scale of a track.
    void run(double maxAudioSeconds) {
        // 2400 frames are 50 ms at 48000 Hz, the same amount the clock is shifted by below. The
        // two must agree, since the remaining time comes from the audio and the fade progress from
        // the clock.
        const int period = 2400;
        double audio = 0.0;
        // The run ends when Automix switches itself off or the audio budget is spent. The guard
        // bounds passes that add no audio, such as waiting for a load that never ends.
        for (int guard = 0; guard < 200000 && audio < maxAudioSeconds && app->automix.on; ++guard) {
            if (app->trackLoader.loading[0].load() || app->trackLoader.loading[1].load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else {
                for (int i = 0; i < 10; ++i) audioPeriod(period / 10);
                audio += period / app->engine.sampleRate;
                app->clockShiftForTest += std::chrono::milliseconds(50);
            }
            app->update();
            noteStatus();
            crossfaderTrace.push_back(app->engine.crossfader.load());
        }
    }
};

// Repeats the loop of run() because it has to look at every frame for the moments a transition
// starts and ends. The tracks alternate decks: uno on A, dos on B, tres on A again.
TEST_F(AutomixRunTest, ThreeTracksAcrossAndBackToTheEnd) {
    const std::wstring a = drums("uno.wav"), b = drums("dos.wav"), c = drums("tres.wav");
    setList({a, b, c});
    app->setAutomix(true);
    ASSERT_TRUE(app->automix.on);
    int transitions = 0;
    bool wasRunning = false;
    std::vector<int> fromDecks;
    const int period = 2400;
    double audio = 0.0;
    for (int guard = 0; guard < 200000 && audio < 120.0 && app->automix.on; ++guard) {
        if (app->trackLoader.loading[0].load() || app->trackLoader.loading[1].load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            for (int i = 0; i < 10; ++i) audioPeriod(period / 10);
            audio += period / app->engine.sampleRate;
            app->clockShiftForTest += std::chrono::milliseconds(50);
        }
        app->update();
        noteStatus();
        crossfaderTrace.push_back(app->engine.crossfader.load());
        if (app->automix.running && !wasRunning) {
            ++transitions;
            fromDecks.push_back(app->automix.fromDeck);
            // The fade length of 16 beats at 128 BPM.
            EXPECT_NEAR(app->automix.length, 7.5, 0.3);
        }
        if (!app->automix.running && wasRunning) {
            // The pause of the old deck is still a queued command when the transition ends, so one
            // period has to pass before the deck can be seen stopped.
            audioPeriod();
            EXPECT_FALSE(playing(fromDecks.back())) << "the old deck pauses";
            EXPECT_EQ(app->automix.index, transitions + 1);
        }
        wasRunning = app->automix.running != 0;
    }
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "Automix: fin de la lista.");
    EXPECT_FALSE(app->status.warning);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(transitions, 2);
    EXPECT_EQ(fromDecks, (std::vector<int>{0, 1}));
    EXPECT_EQ(app->automix.index, 3);
    // Across to B and back to A.
    size_t toB = 0;
    while (toB < crossfaderTrace.size() && crossfaderTrace[toB] < 1.0f) ++toB;
    // Guards the search that follows: without a frame at full B there would be no point to look
    // for the way back from.
    ASSERT_LT(toB, crossfaderTrace.size());
    size_t back = toB;
    while (back < crossfaderTrace.size() && crossfaderTrace[back] > 0.0f) ++back;
    EXPECT_LT(back, crossfaderTrace.size());
    // The list started with the crossfader at deck A.
    EXPECT_NE(std::find(crossfaderTrace.begin(), crossfaderTrace.begin() + std::ptrdiff_t(toB), 0.0f),
              crossfaderTrace.begin() + std::ptrdiff_t(toB));
    // The decks hold the last two entries.
    EXPECT_EQ(app->decks[1].path, b);
    EXPECT_EQ(app->decks[0].path, c);
    // Three tracks of 20 s with two overlaps of 7.5 s make 60 - 15 = 45 s of audio. Tracks played
    // without overlap would reach 60 s and fail the upper bound.
    EXPECT_GT(audio, 40.0);
    EXPECT_LT(audio, 60.0);
}

// The failing entries stand first and between the good ones, so both the opening load and a load
// during play meet one. The index ends at 4 because skipped entries count as passed, and the good
// tracks still land on A and then B.
TEST_F(AutomixRunTest, AnEntryThatFailsIsSkippedWithOneWarning) {
    const std::wstring a = drums("uno.wav", 12.0), b = drums("dos.wav", 12.0);
    const std::wstring missing = fixtures::widen(files.file("falta.wav"));
    const std::wstring refused = fixtures::widen(files.file("tema.aiff"));
    setList({refused, a, missing, b});
    app->setAutomix(true);
    run(80.0);
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "Automix: fin de la lista.");
    EXPECT_EQ(app->automix.index, 4);
    ASSERT_EQ(warnings.size(), 2u) << (warnings.empty() ? "" : warnings.back());
    // rfind with position 0 tests for a prefix. The rest of the reason is left open, and only its
    // start is fixed.
    EXPECT_EQ(warnings[0].rfind("Automix: no se pudo cargar «tema.aiff» (Formato no compatible (", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("Automix: no se pudo cargar «falta.wav» (", 0), 0u) << warnings[1];
    EXPECT_NE(warnings[1].find("; se pasa a la siguiente."), std::string::npos);
    EXPECT_EQ(app->decks[0].path, a);
    EXPECT_EQ(app->decks[1].path, b);
}

// With repeat on, a list in which nothing loads could go round for ever. Automix has to give up by
// itself, before the 30 s budget ends the run.
TEST_F(AutomixRunTest, RepeatOverAListWhereNothingLoadsStops) {
    app->settings.automixRepeat = true;
    setList({fixtures::widen(files.file("falta.wav")), fixtures::widen(files.file("otra.mp3"))});
    app->setAutomix(true);
    run(30.0);
    EXPECT_FALSE(app->automix.on);
    EXPECT_TRUE(app->status.warning);
    EXPECT_NE(app->status.text.find("Automix detenido: no se pudo cargar ninguna pista de la lista."),
              std::string::npos)
        << app->status.text;
    // The stop message is itself a warning and the last one noted, so just one other came before
    // it: the list is not gone through a second time.
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(AutomixRunTest, RepeatStartsAgainAtTheFirstEntry) {
    app->settings.automixRepeat = true;
    // Four beats at 128 BPM are under the minimum, so the fades take 3 s and fit well into tracks
    // of 8 s.
    app->settings.automixFadeBeats = 4;
    const std::wstring a = drums("uno.wav", 8.0), b = drums("dos.wav", 8.0);
    setList({a, b});
    app->setAutomix(true);
    int wraps = 0;
    int32_t last = app->automix.index;
    for (int guard = 0; guard < 100000 && wraps == 0; ++guard) {
        if (app->trackLoader.loading[0].load() || app->trackLoader.loading[1].load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            audioPeriod(2400);
            app->clockShiftForTest += std::chrono::milliseconds(50);
        }
        app->update();
        // The index only grows along the list, so a smaller value than in the last frame marks the
        // return to the start. The loop stops at that frame, while Automix still has to be on.
        if (app->automix.index < last) ++wraps;
        last = app->automix.index;
        if (guard > 20000) break;
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_TRUE(app->automix.on);
    EXPECT_EQ(app->automix.index, 0);
}

} // namespace
} // namespace zol
