/*
 * Runs an App through track loading and unloading on its two decks and compares deck state, engine
 * controls and status text with expected values. A load travels in stages: loadTrack hands a path
 * to the loader, finishTrackLoads turns the result into a command in the audio ring, and the
 * engine must consume that command before the deck shows the track. The tests either step these
 * stages by hand or let frame() carry them along, so the order of finishTrackLoads, audioPeriod
 * and frame decides what is visible at each check. The same App state also serves eject, pitch and
 * sync on load, mix points, and files dropped on the window.
 */
#include "deck_test_app.h"

#include "app/text.h"
#include "midi/midi_actions.h"
#include "platform/utf8.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <fstream>
#include <functional>
#include <thread>

namespace zol {
namespace {

using decktest::DeckAppTest;
using decktest::makeTrack;

// Shared by the held-load test and the refused-eject test: both operations report a ring without
// room in the same words.
constexpr const char* kRingFull = "Cola de órdenes de audio llena (¿audio detenido?).";

// The refusal happens inside loadTrack itself, so the checks follow with no frame() between. The
// text goes both to the deck and to the status line, and the loading flag stays 0 because the
// loader is not involved.
TEST_F(DeckAppTest, UnsupportedFormatsAreRefusedWithTheirExtension) {
    struct Case {
        std::wstring path;
        const char* text;
    };
    // The extension is shown in lower case, so .AIFF becomes .aiff. In the last path the dot
    // belongs to the folder música.d, so looking for the last dot in the whole path would wrongly
    // give ".d/tema" as the extension.
    const Case cases[] = {
        {L"/música/Tema.AIFF", "Formato no compatible (.aiff). Admitidos: MP3, WAV, FLAC y OGG."},
        {L"/música/tema", "Formato no compatible (sin extensión). Admitidos: MP3, WAV, FLAC y OGG."},
        {L"/música.d/tema", "Formato no compatible (sin extensión). Admitidos: MP3, WAV, FLAC y OGG."},
    };
    for (const Case& c : cases) {
        app->now = 7.5;
        app->loadTrack(1, c.path, true);
        EXPECT_EQ(app->decks[1].loadError, c.text);
        EXPECT_EQ(app->decks[1].loadErrorTime, 7.5);
        EXPECT_EQ(app->status.text, c.text);
        EXPECT_TRUE(app->status.warning);
        EXPECT_EQ(app->trackLoader.loading[1].load(), 0);
    }
    app->loadTrack(2, L"/música/a.wav", true); // no third deck
    // Summing both flags shows that index 2 is ignored and not redirected to one of the valid
    // decks.
    EXPECT_EQ(app->trackLoader.loading[0].load() + app->trackLoader.loading[1].load(), 0);
}

// Without force, a load onto a playing deck is just noted in pendingLoadDeck and pendingLoadPath,
// and the loader stays idle. With force the question is skipped and the same path goes straight to
// the loader.
TEST_F(DeckAppTest, PlayingDeckAsksFirstUnlessForced) {
    loaded(0, 120.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    // A command sent to the ring changes nothing until the engine runs a period, so playing(0) can
    // be checked only after this call.
    audioPeriod();
    ASSERT_TRUE(playing(0));
    app->loadTrack(0, L"/nonexistent/next.wav", false);
    EXPECT_EQ(app->pendingLoadDeck, 0);
    EXPECT_EQ(app->pendingLoadPath, L"/nonexistent/next.wav");
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    app->loadTrack(0, L"/nonexistent/next.wav", true);
    // The forced load reaches the loader: its failure comes back for this deck. (The loader may
    // already be done by the time we look, so the outcome is what is checked, not the flag.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The result is collected by frame(), so sleeping alone would never end the wait. The time
    // limit turns a lost result into a failed check below instead of a hung test.
    while (app->decks[0].loadError.empty() && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(app->decks[0].loadError, "El archivo no existe o no se puede abrir.");
}

TEST_F(DeckAppTest, RealFileLoadsThroughTheLoaderAndJoinsTheLibrary) {
    fixtures::FixtureAudio drums = fixtures::makeDrumPattern(124.0, 12.0);
    const std::wstring path = fixtures::widen(fixtures::writeAudioFile(dataDir, "Golpes 124.wav", drums));
    ASSERT_FALSE(path.empty());
    app->loadTrack(0, path, false);
    EXPECT_EQ(app->trackLoader.loading[0].load(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app->decks[0].track && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->decks[0].track);
    const DeckState& s = app->decks[0];
    EXPECT_EQ(s.path, path);
    EXPECT_EQ(s.title, "Golpes 124"); // no tags: the tag reader falls back to the file name
    EXPECT_TRUE(s.loadError.empty());
    // Tempo detection gets a tolerance of 0.2 BPM against the generated 124. The engine control
    // and the library entry are compared exactly, because they must hold the very number the deck
    // holds.
    EXPECT_NEAR(s.analysis.bpm, 124.0, 0.2);
    EXPECT_EQ(app->engine.controls[0].bpm.load(), s.analysis.bpm);
    EXPECT_NEAR(app->deckDuration(0), 12.0, 0.01);
    EXPECT_TRUE(app->status.text.empty()); // a good load says nothing
    TrackAnalysis lib;
    ASSERT_TRUE(app->library.getAnalysis(path, lib));
    EXPECT_EQ(lib.bpm, s.analysis.bpm);
    EXPECT_TRUE(lib.analyzed);
}

// Path and title have different duties here. The path from pathFromNative must still open the file
// and find the library entry, so the odd byte has to survive in it; the title is for display and
// may lose it.
TEST_F(DeckAppTest, FileNameThatIsNotUtf8LoadsAndJoinsTheLibrary) {
    // "Golpe ó.wav" from an old Latin-1 copy: the ó is the single byte F3.
    const std::string written = fixtures::writeAudioFile(dataDir, "golpe.wav", fixtures::makeDrumPattern(120.0, 4.0));
    ASSERT_FALSE(written.empty());
    const std::string raw = dataDir.file("Golpe \xF3.wav");
    // Writing under a plain name and renaming afterwards keeps the F3 byte away from the audio
    // writer.
    std::filesystem::rename(written, raw);
    const std::wstring path = platform::pathFromNative(raw);
    app->loadTrack(0, path, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A load error also ends the wait, so a failure is reported at once with its text and not
    // after the full 60 seconds.
    while (!app->decks[0].track && app->decks[0].loadError.empty() && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->decks[0].track) << app->decks[0].loadError;
    EXPECT_EQ(app->decks[0].path, path);
    EXPECT_EQ(app->decks[0].title, "Golpe \xEF\xBF\xBD"); // shown with a replacement character
    EXPECT_NEAR(app->deckDuration(0), 4.0, 0.01);
    // find returns a bare pointer to a library entry, so the lock is held until the last read
    // through t.
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    const LibraryTrack* t = app->library.find(path);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->missing);
    EXPECT_GT(t->size, 0);
}

// A press in the first frame after a load request, while the engine has not yet acknowledged the
// load (the deck shows no track): the command follows the load through the ring and acts on the
// new track, from the MIDI table as from the self test.
TEST_F(DeckAppTest, APressInTheFrameAfterALoadRequestActsOnceTheTrackIsIn) {
    // press runs while the deck still has no track; done reads the engine status one frame later.
    struct Case {
        const char* name;
        std::function<void(App&)> press;
        std::function<bool(const DeckStatus&)> done;
    };
    // Builds a press function for a named MIDI action on deck 0, with value 1 for a press and 0
    // for a release. The inner lambda captures by value because it runs after the outer one has
    // returned.
    const auto midi = [](const char* action, bool pressed) {
        return [action, pressed](App& a) {
            a.dispatchMidiCommand(MidiCommand{midiActionIndex(action), 0, pressed, pressed ? 1.0f : 0.0f, 0});
        };
    };
    // A loop start or hot cue counts as set when it is 0 or more. The action name hot3 counts from
    // one, so its cue lands in hotCues[2].
    const std::vector<Case> cases = {
        {"MIDI loop of 4 beats", midi("loop4", true), [](const DeckStatus& st) { return st.loopActive.load(); }},
        {"MIDI loop in", midi("loopin", true), [](const DeckStatus& st) { return st.loopStart.load() >= 0.0; }},
        {"MIDI hot cue 3", midi("hot3", true), [](const DeckStatus& st) { return st.hotCues[2].load() >= 0.0; }},
        {"MIDI roll of 1/4 beat held", midi("rollquarter", true),
         [](const DeckStatus& st) { return st.rollActive.load(); }},
        {"MIDI CUE held at the cue point", midi("cue", true), [](const DeckStatus& st) { return st.playing.load(); }},
        {"the self test's play", [](App& a) { a.playDeck(0); }, [](const DeckStatus& st) { return st.playing.load(); }},
        {"the self test's loop", [](App& a) { a.beatLoop(0, 2.0); },
         [](const DeckStatus& st) { return st.loopActive.load(); }},
    };
    for (const Case& c : cases) {
        // A new App for each case, so that a loop or a playing deck left by one case cannot
        // satisfy the check of the next.
        app = std::make_unique<App>();
        deliver(0, makeTrack(L"/nonexistent/nueva.wav", 120.0));
        app->finishTrackLoads();  // the load request is in the ring
        // Proves that the press really falls in the gap before the track is in; otherwise the case
        // would test an ordinary press on a loaded deck.
        ASSERT_FALSE(app->decks[0].track) << c.name;
        c.press(*app);
        frame();
        ASSERT_TRUE(app->decks[0].track) << c.name;
        EXPECT_TRUE(c.done(app->engine.status[0])) << c.name;
    }
}

// A cancelled load leaves no trace in the status line or on the deck. Other failures show in both,
// but just the status line names the deck: index 1 gives the prefix "Plato B: ", while loadError
// keeps the bare text.
TEST_F(DeckAppTest, FailedAndCancelledResults) {
    deliverError(1, "Cancelado.");
    frame();
    EXPECT_TRUE(app->status.text.empty());
    EXPECT_TRUE(app->decks[1].loadError.empty());
    deliverError(1, "El archivo no existe o no se puede abrir.");
    frame();
    EXPECT_EQ(app->status.text, "Plato B: El archivo no existe o no se puede abrir.");
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->decks[1].loadError, "El archivo no existe o no se puede abrir.");
    EXPECT_FALSE(app->decks[1].track);
}

// Mode 2 keeps the old pitch, mode 1 goes to 0, and mode 0 matches the other deck: 125 / 120 - 1
// is about +4.17 %. The notice is raised in the two modes that move the pitch.
TEST_F(DeckAppTest, PitchOnLoadModes) {
    struct Case {
        int mode;
        float pitch;
        bool notice;
    };
    // Deck A at +4 %, SYNC off; deck B plays 125 BPM at pitch 0; the new track is at 120 BPM.
    const Case cases[] = {{2, 0.04f, false}, {1, 0.0f, true}, {0, float(125.0 / 120.0 - 1.0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        app = std::make_unique<App>();
        app->settings.pitchOnLoadMode = c.mode;
        loaded(1, 125.0);
        loaded(0, 128.0);
        // Set after the first load, because a load can itself rewrite the pitch, as mode 1 does.
        // The deck and the engine each hold a copy, and both must start at +4 %.
        app->decks[0].pitch = 0.04f;
        app->engine.controls[0].pitch.store(0.04f);
        loaded(0, 120.0, L"/nonexistent/next.wav");
        const DeckState& s = app->decks[0];
        EXPECT_NEAR(s.pitch, c.pitch, 1e-6);
        EXPECT_NEAR(app->engine.controls[0].pitch.load(), c.pitch, 1e-6);
        EXPECT_EQ(s.pitchLoadNotice, c.notice);
        EXPECT_FLOAT_EQ(s.previousPitch, 0.04f);
        EXPECT_TRUE(s.matchPitchOk);
        // The matching pitch is worked out in all three modes, even where it is not applied.
        EXPECT_NEAR(s.matchPitch, 125.0 / 120.0 - 1.0, 1e-6);
        EXPECT_FALSE(s.sync);
    }
}

TEST_F(DeckAppTest, SyncOnLoadAtSeveralTempos) {
    struct Case {
        double bpm;
        double pitch;
        float range;
        double ratio;
    };
    // Deck B must reach 128. From 110 it needs +16.4 %, just past the 16 % step, so the range
    // opens to 50. From 124 it needs +3.2 %, which fits in 8. A 200 BPM track counts as 100 (ratio
    // 0.5) and needs +28 %; a 90 BPM one counts as 180 (ratio 2) and needs about -28.9 %.
    const Case cases[] = {
        {110.0, 128.0 / 110.0 - 1.0, 50.0f, 1.0},
        {124.0, 128.0 / 124.0 - 1.0, 8.0f, 1.0},
        {200.0, 128.0 / 100.0 - 1.0, 50.0f, 0.5},
        {90.0, 128.0 / 180.0 - 1.0, 50.0f, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        app = std::make_unique<App>();
        loaded(0, 128.0);
        loaded(1, 126.0);
        app->setSync(1, true);
        ASSERT_TRUE(app->decks[1].sync);
        // Range and pitch are put back to 8 % and 0 after setSync, so the values checked below
        // come from the load and not from syncing the earlier 126 BPM track.
        app->settings.pitchRangeB = 8.0f;
        app->decks[1].pitch = 0.0f;
        app->engine.controls[1].pitch.store(0.0f);
        loaded(1, c.bpm, L"/nonexistent/new.wav");
        const DeckState& s = app->decks[1];
        EXPECT_TRUE(s.sync);
        EXPECT_NEAR(s.pitch, c.pitch, 1e-5);
        EXPECT_EQ(app->settings.pitchRangeB, c.range);
        EXPECT_EQ(app->engine.controls[1].syncTarget.load(), 0);
        EXPECT_EQ(app->engine.controls[1].syncRatio.load(), c.ratio);
        // With sync on, the pitch change is expected, so no notice appears, unlike the loads
        // without sync in PitchOnLoadModes.
        EXPECT_FALSE(s.pitchLoadNotice);
    }
}

TEST_F(DeckAppTest, SyncOnLoadGivesUpBeyondHalfTempo) {
    loaded(0, 128.0);
    loaded(1, 126.0);
    app->setSync(1, true);
    // 40 BPM counted double still needs +60 % to reach 128.
    loaded(1, 40.0, L"/nonexistent/slow.wav");
    // 40 doubled is 80, and 128 / 80 - 1 = 0.6 is more than the widest range of 50 % can hold.
    // Sync is then switched off on the deck and in the engine, where a target of -1 means that no
    // deck is followed.
    EXPECT_FALSE(app->decks[1].matchPitchOk);
    EXPECT_FALSE(app->decks[1].sync);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), -1);
}

// Without hot cues the mix-in is the first beat, and the mix-out lies 16 bars before the end: a
// bar at 128 BPM lasts 1.875 s, so 240 - 30 = 210. With hot cues at 10 and 200 s, those take the
// place of both computed points.
TEST_F(DeckAppTest, MixPointsAfterLoad) {
    TrackPtr t = makeTrack(L"/nonexistent/long.wav", 128.0, 240.0);
    t->firstBeat = 0.2;
    deliver(0, t);
    frame();
    EXPECT_DOUBLE_EQ(app->decks[0].mixIn, 0.2);
    EXPECT_DOUBLE_EQ(app->decks[0].mixOut, 210.0);
    TrackPtr u = makeTrack(L"/nonexistent/cues.wav", 128.0, 240.0);
    u->hotCues[0] = 10.0;
    u->hotCues[1] = 200.0;
    deliver(1, u);
    frame();
    EXPECT_DOUBLE_EQ(app->decks[1].mixIn, 10.0);
    EXPECT_DOUBLE_EQ(app->decks[1].mixOut, 200.0);
}

// loadSeek and playAfterLoad serve one load: that load uses them and puts them back to -1 and
// false, so the next track does not inherit them.
TEST_F(DeckAppTest, SeekAndPlayRequestedForTheNextLoad) {
    app->loadSeek[0] = 5.0;
    app->playAfterLoad[0] = true;
    loaded(0, 120.0);
    EXPECT_EQ(app->loadSeek[0], -1.0);
    EXPECT_FALSE(app->playAfterLoad[0]);
    EXPECT_TRUE(playing(0));
    // The tolerance is wider than for the paused seeks below because this deck is already playing
    // and has moved on a little from 5 s.
    EXPECT_NEAR(app->deckPosition(0), 5.0, 0.05);
    // The recovered position applies only to the path it belongs to; bad numbers are refused.
    app->decks[1].resumeSeekPath = L"/nonexistent/b.wav";
    app->decks[1].resumeSeekPos = 7.0;
    loaded(1, 120.0, L"/nonexistent/other.wav");
    // Loading another path leaves the recovered position waiting, so the load of b.wav further
    // down can still use it and then clear it to -1.
    EXPECT_EQ(app->decks[1].resumeSeekPos, 7.0);
    EXPECT_NEAR(app->deckPosition(1), 0.0, 1e-9);
    loaded(1, 120.0, L"/nonexistent/b.wav");
    EXPECT_EQ(app->decks[1].resumeSeekPos, -1.0);
    EXPECT_NEAR(app->deckPosition(1), 7.0, 1e-6);
    // NaN makes ordered comparisons false, so a plain test for a negative value would let it
    // through. The request must still be cleared, and the track starts at 0.
    app->loadSeek[1] = std::numeric_limits<double>::quiet_NaN();
    loaded(1, 120.0, L"/nonexistent/c.wav");
    EXPECT_EQ(app->loadSeek[1], -1.0);
    EXPECT_NEAR(app->deckPosition(1), 0.0, 1e-9);
}

TEST_F(DeckAppTest, PlayAfterLoadStartsTheNewTrackEvenOverAPlayingOne) {
    loaded(0, 120.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    audioPeriod();
    ASSERT_TRUE(playing(0));
    app->playAfterLoad[0] = true;
    loaded(0, 122.0, L"/nonexistent/next.wav");
    EXPECT_TRUE(playing(0));
    // The deck was playing before the load, so playing(0) alone would prove little; the path shows
    // that the new track is the one on the deck.
    EXPECT_EQ(app->decks[0].track->path, L"/nonexistent/next.wav");
}

TEST_F(DeckAppTest, FullRingHoldsTheLoadBackUntilItFits) {
    loaded(0, 120.0);
    // No period runs inside this loop, so the 1024 accepted commands pile up and leave no room for
    // the load.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(app->sendAudioCommand(1, CmdSetCue, 0.0, 0));
    TrackPtr t = makeTrack(L"/nonexistent/held.wav", 126.0, 4.0);
    deliver(1, t);
    // Called by itself because frame() also lets the engine consume the ring, which would make
    // room and hide the held state.
    app->finishTrackLoads();
    // Not shown, not published, not counted: the audio thread was not given the track.
    EXPECT_TRUE(app->decks[1].path.empty());
    EXPECT_EQ(app->decks[1].loadSeq, 0);
    EXPECT_TRUE(app->decks[1].retired.empty());
    EXPECT_EQ(app->engine.controls[1].bpm.load(), 0.0);
    EXPECT_EQ(app->status.text, kRingFull);
    EXPECT_TRUE(app->decks[1].hasHeldLoad);
    // Still full next frame: still held.
    app->finishTrackLoads();
    EXPECT_TRUE(app->decks[1].path.empty());
    // Once the audio thread drains the ring the held load goes through.
    audioPeriod();
    frame();
    EXPECT_EQ(app->decks[1].path, L"/nonexistent/held.wav");
    // Compares pointers: the held load delivers the same Track object it was given, not a second
    // copy read again.
    EXPECT_EQ(app->decks[1].track, t);
    EXPECT_EQ(app->engine.controls[1].bpm.load(), 126.0);
    EXPECT_FALSE(app->decks[1].hasHeldLoad);
}

// The held load is dropped as soon as loadTrack accepts the newer request, before that file's
// result is known. If it stayed, old.wav would enter the deck at the first finishTrackLoads after
// the ring drains.
TEST_F(DeckAppTest, NewerRequestDropsAHeldLoad) {
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(app->sendAudioCommand(0, CmdSetCue, 0.0, 0));
    deliver(0, makeTrack(L"/nonexistent/old.wav", 120.0, 2.0));
    app->finishTrackLoads();
    ASSERT_TRUE(app->decks[0].hasHeldLoad);
    app->loadTrack(0, L"/nonexistent/new.wav", true);
    EXPECT_FALSE(app->decks[0].hasHeldLoad);
    audioPeriod();
    app->finishTrackLoads();
    // new.wav does not exist and its result is not waited for, so the check just rules out the old
    // path.
    EXPECT_NE(app->decks[0].path, L"/nonexistent/old.wav");
}

// Eject works in two stages. The call clears what the deck shows, but the track pointer stays
// until the engine has run a period and releaseDeckTracks drops it; freeing it sooner could pull
// the samples from under the audio thread.
TEST_F(DeckAppTest, EjectEmptiesTheDeckAtOnceAndTheTrackOnePeriodLater) {
    // A weak pointer, so the test does not itself keep the track alive and spoil the expired()
    // check at the end.
    std::weak_ptr<Track> t = loaded(0, 128.0);
    app->decks[0].sync = true;
    app->ejectDeck(0);
    const DeckState& s = app->decks[0];
    EXPECT_TRUE(s.path.empty());
    EXPECT_TRUE(s.title.empty());
    EXPECT_TRUE(s.artist.empty());
    EXPECT_EQ(s.analysis.bpm, 0.0);
    // Empty is -1 for the key and the hot cues, since 0 is a real key (C major) and a real
    // position.
    EXPECT_EQ(s.analysis.key, -1);
    EXPECT_EQ(s.analysis.hotCues[0], -1.0);
    EXPECT_FALSE(s.sync);
    EXPECT_EQ(app->engine.controls[0].bpm.load(), 0.0);
    EXPECT_TRUE(s.track); // the audio thread has not let go yet
    EXPECT_TRUE(app->status.text.empty());
    audioPeriod();
    app->releaseDeckTracks();
    EXPECT_FALSE(s.track);
    EXPECT_TRUE(t.expired());
}

TEST_F(DeckAppTest, EjectRefusedWhilePlayingOrWithAFullRing) {
    loaded(0, 128.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    audioPeriod();
    app->ejectDeck(0);
    EXPECT_EQ(app->status.text, "Para expulsar, primero pausa el plato.");
    EXPECT_FALSE(app->decks[0].path.empty());
    // The deck is paused first so that the next refusal can come from the full ring and not from
    // the playing check. The period must run before the ring is filled, because it would empty it
    // again.
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPause, 0.0, 0));
    audioPeriod();
    // These commands are for deck 1, yet they block the eject of deck 0: both decks share one
    // ring.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(app->sendAudioCommand(1, CmdSetCue, 0.0, 0));
    app->ejectDeck(0);
    EXPECT_EQ(app->status.text, kRingFull);
    EXPECT_FALSE(app->decks[0].path.empty()); // never shown empty while the audio still holds it
}

// Deck -1 means that the app picks a deck that is not playing; a real index is taken literally.
// The case without a selection has to come first, before selectedPath is set.
TEST_F(DeckAppTest, LoadSelectedTrackPicksAFreeDeck) {
    app->loadSelectedTrack(-1, false);
    EXPECT_EQ(app->status.text, "Selecciona una pista en la biblioteca para cargarla.");
    app->selectedPath = L"/nonexistent/sel.wav";
    loaded(0, 120.0);
    loaded(1, 120.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    audioPeriod();
    app->loadSelectedTrack(-1, true);
    // Deck 0 is playing, so deck 1 is picked. The wish to play is stored as the path of the track
    // it belongs to, not as a flag.
    EXPECT_EQ(app->decks[1].playWhenLoaded, L"/nonexistent/sel.wav");
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    // Deck 1 is not playing at this point, but a deck asked for by index is not swapped for
    // another: the call is refused with its own message.
    app->loadSelectedTrack(0, false);
    EXPECT_EQ(app->status.text, "Ese plato está sonando: páralo antes de cargar otra pista.");
    ASSERT_TRUE(app->sendAudioCommand(1, CmdPlay, 0.0, 0));
    audioPeriod();
    app->loadSelectedTrack(-1, false);
    EXPECT_EQ(app->status.text, "Los dos platos están sonando.");
}

// Adds real files on disk and a playlist count for tests that call addFiles with a list of paths
// and the drop position.
class DropTest : public DeckAppTest {
protected:
    std::wstring file(const std::string& name) {
        const std::string p = dataDir.file(name);
        // The length is tested first because size() - 4 would wrap around for a shorter name and
        // make substr throw.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before the path is returned.
            std::ofstream(p) << "texto";
            return fixtures::widen(p);
        }
        return fixtures::widen(fixtures::writeAudioFile(dataDir, name, fixtures::makeSine(330.0, 0.5)));
    }
    // Gives 0 both for an empty playlist and for one that does not exist, so just a count above 0
    // proves that the playlist is there.
    size_t playlistSize(const std::string& name) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        for (const Playlist& p : app->library.playlists)
            if (p.name == name) return p.paths.size();
        return 0;
    }
};

TEST_F(DropTest, FileDroppedOnADeckLoadsIt) {
    app->deckDropRects[3] = {500, 300, 900, 380}; // deck B's waveform row
    const std::wstring first = file("uno.wav");
    // The point (600, 350) lies inside 500 to 900 across and 300 to 380 down, so the drop belongs
    // to deck B. The first file is loaded there, and the second must not spill over to deck A.
    app->addFiles({first, file("dos.wav")}, 600, 350);
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    // The first file ends up on deck B (the loader may finish before we look at its flag).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!app->decks[1].track && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->decks[1].track);
    EXPECT_EQ(app->decks[1].path, first);
    EXPECT_FALSE(app->decks[0].track);
}

TEST_F(DropTest, FilesDroppedOnTheSidePanelWithAutomixOpen) {
    app->settings.showSide = true;
    // Tab 1 is the Automix tab; with it open, a drop at (1200, 400) inside the panel goes to that
    // playlist. The text file is counted as ignored, and that turns the message into a warning.
    app->settings.sideTab = 1;
    app->sidePanelRect = {1000, 100, 1400, 800};
    app->addFiles({file("a.wav"), file("b.wav"), file("notas.txt")}, 1200, 400);
    EXPECT_EQ(playlistSize("Automix"), 2u);
    EXPECT_EQ(app->status.text, "2 pista(s) añadidas, 1 ignoradas (formato no compatible).");
    EXPECT_TRUE(app->status.warning);
}

TEST_F(DropTest, FolderAndPlaylistFirstThenFilesIntoTheLibrary) {
    const std::string folder = dataDir.file("carpeta");
    std::filesystem::create_directory(folder);
    const std::wstring list = fixtures::widen(dataDir.file("lista.m3u8"));
    std::ofstream(fixtures::narrow(list)) << "#EXTM3U\n";
    const std::wstring a = file("x.wav"), b = file("y.wav");
    // No drop rectangles are set in this test, so (10, 10) falls through to the library. Four
    // paths go in, but the final message counts just the two audio files, which are handled after
    // the folder and the playlist.
    app->addFiles({fixtures::widen(folder), list, a, b}, 10, 10);
    EXPECT_EQ(app->status.text, "2 archivo(s) añadidos.");
    EXPECT_FALSE(app->status.warning);
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    EXPECT_NE(app->library.find(a), nullptr);
    EXPECT_NE(app->library.find(b), nullptr);
    bool rootAdded = false;
    // The folder itself must appear among the library roots, in the same wide form in which it was
    // dropped.
    for (const std::wstring& r : app->library.roots) rootAdded |= r == fixtures::widen(folder);
    EXPECT_TRUE(rootAdded);
}

} // namespace
} // namespace zol
