#include "deck_test_app.h"

#include "decks/deck_commands.h"

namespace zol {
namespace {

using decktest::DeckAppTest;
using decktest::makeTrack;

constexpr const char* kRingFull = "Cola de órdenes de audio llena (¿audio detenido?).";

TEST_F(DeckAppTest, RingTakes1024CommandsAndWarnsOnThe1025th) {
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(app->sendAudioCommand(0, CmdSetCue, 0.0, 0)) << i;
    EXPECT_TRUE(app->status.text.empty());
    EXPECT_FALSE(app->sendAudioCommand(0, CmdSetCue, 0.0, 0));
    EXPECT_EQ(app->status.text, kRingFull);
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->engine.commands.pending(), 1024u);
    // Once the audio thread drains, commands go through again.
    audioPeriod();
    EXPECT_EQ(app->engine.commands.pending(), 0u);
    EXPECT_TRUE(app->sendAudioCommand(0, CmdSetCue, 0.0, 0));
}

TEST_F(DeckAppTest, CommandFieldsReachTheEngine) {
    loaded(1, 120.0);
    ASSERT_TRUE(app->sendAudioCommand(1, CmdSeek, 44100.0 * 3.0, 0));
    audioPeriod(64);
    EXPECT_NEAR(app->deckPosition(1), 3.0, 0.01);
}

TEST_F(DeckAppTest, RetireAndAcknowledge) {
    struct Step {
        const char* what;
        int loads;        // loads sent before the acknowledgement
        bool unload;      // an unload sent after them
        uint32_t ack;     // number the audio thread publishes (0 = leave as sent)
        int keptEntries;  // retired entries left afterwards
        int trackIs;      // index of the sent track that becomes the deck's, -1 none, -2 unchanged
    };
    const Step steps[] = {
        {"two loads, the second acknowledged directly", 2, false, 2, 0, 1},
        {"acknowledged below every entry", 2, false, 0, 2, -2},
        {"first of two acknowledged", 2, false, 1, 1, 0},
        {"unload acknowledged", 1, true, 2, 0, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        app = std::make_unique<App>();
        std::vector<std::weak_ptr<Track>> sent;
        for (int i = 0; i < s.loads; ++i) {
            TrackPtr t = makeTrack(L"/nonexistent/t" + std::to_wstring(i) + L".wav", 120.0, 2.0);
            sent.push_back(t);
            deliver(0, t);
            app->finishTrackLoads(); // sends without letting the audio thread run
        }
        if (s.unload) app->ejectDeck(0);
        EXPECT_EQ(app->decks[0].loadSeq, s.loads + (s.unload ? 1 : 0));
        ASSERT_EQ(app->decks[0].retired.size(), size_t(s.loads + (s.unload ? 1 : 0)));
        // The audio thread takes the commands; then it is made to have acknowledged only `ack`.
        // Every track it may still hold is kept by an entry that this number does not cover.
        audioPeriod(16);
        app->engine.status[0].loadSeqAck.store(s.ack);
        app->releaseDeckTracks();
        EXPECT_EQ(app->decks[0].retired.size(), size_t(s.keptEntries));
        if (s.trackIs >= 0) {
            EXPECT_EQ(app->decks[0].track, sent[size_t(s.trackIs)].lock());
        } else {
            EXPECT_EQ(app->decks[0].track, nullptr);
        }
        // Only the UI thread held the replaced tracks, and they are gone once released.
        for (size_t i = 0; i < sent.size(); ++i) {
            const bool stillHeld = int(i) == s.trackIs || s.keptEntries > 0;
            if (!stillHeld) EXPECT_TRUE(sent[i].expired()) << i;
        }
    }
}

TEST_F(DeckAppTest, RealAcknowledgementReleasesTheReplacedTrack) {
    std::weak_ptr<Track> first = loaded(0, 120.0);
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(app->decks[0].track, first.lock());
    TrackPtr second = makeTrack(L"/nonexistent/second.wav", 124.0, 2.0);
    deliver(0, second);
    app->finishTrackLoads();
    // Between the load result and its acknowledgement the deck shows the new track while the
    // audio thread may still play the old one.
    EXPECT_EQ(app->decks[0].path, L"/nonexistent/second.wav");
    EXPECT_EQ(app->decks[0].track, first.lock());
    second.reset();
    audioPeriod();
    app->releaseDeckTracks();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(app->decks[0].track->path, L"/nonexistent/second.wav");
    EXPECT_TRUE(app->decks[0].retired.empty());
}

TEST_F(DeckAppTest, QueriesOfAnEmptyDeck) {
    EXPECT_EQ(app->deckDuration(0), 0.0);
    EXPECT_EQ(app->deckPosition(1), 0.0);
    EXPECT_EQ(app->beatSeconds(0), 0.0);
    loaded(0, 120.0, L"", -1, 6.0);
    EXPECT_DOUBLE_EQ(app->deckDuration(0), 6.0);
    EXPECT_DOUBLE_EQ(app->beatSeconds(0), 0.5);
}

TEST_F(DeckAppTest, PublishDeckGridCopiesTempoAndFirstBeat) {
    app->decks[1].analysis.bpm = 127.5;
    app->decks[1].analysis.anchor = 0.31;
    app->publishDeckGrid(1);
    EXPECT_EQ(app->engine.controls[1].bpm.load(), 127.5);
    EXPECT_EQ(app->engine.controls[1].firstBeat.load(), 0.31);
}

class PullCuesTest : public DeckAppTest {
protected:
    std::wstring path;
    void SetUp() override {
        DeckAppTest::SetUp();
        // A real file, so the library takes it in.
        fixtures::FixtureAudio a = fixtures::makeSine(440.0, 3.0);
        path = fixtures::widen(fixtures::writeAudioFile(dataDir, "cues.wav", a));
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(app->library.addFiles({path}).size(), 1u);
        TrackPtr t = makeTrack(path, 120.0, 3.0);
        t->hotCues[2] = 1.0;
        t->hotCueLabels[2] = "Entrada";
        t->hotCues[5] = 2.0;
        t->hotCueLabels[5] = "Estribillo";
        deliver(0, t);
        frame();
        ASSERT_EQ(app->decks[0].track, t);
    }
    TrackAnalysis stored() {
        TrackAnalysis a;
        EXPECT_TRUE(app->library.getAnalysis(path, a));
        return a;
    }
};

TEST_F(PullCuesTest, DeletedHotCueClearsItsNameMovedOneKeepsIt) {
    ASSERT_TRUE(app->sendAudioCommand(0, CmdDeleteHotCue, 0.0, 2));
    ASSERT_TRUE(app->sendAudioCommand(0, CmdSeek, 0.5 * 44100.0, 0));
    audioPeriod(16);
    app->engine.status[0].hotCues[5].store(2.5 * 44100.0); // moved on the audio side
    app->pullDeckCues(0, false);
    const DeckState& s = app->decks[0];
    EXPECT_EQ(s.analysis.hotCues[2], -1.0);
    EXPECT_EQ(s.analysis.cueNames[2], "");
    EXPECT_NEAR(s.analysis.hotCues[5], 2.5, 1e-9);
    EXPECT_EQ(s.analysis.cueNames[5], "Estribillo");
    const TrackAnalysis lib = stored();
    EXPECT_EQ(lib.hotCues[2], -1.0);
    EXPECT_EQ(lib.cueNames[2], "");
    EXPECT_NEAR(lib.hotCues[5], 2.5, 1e-9);
    EXPECT_EQ(lib.cueNames[5], "Estribillo");
}

TEST_F(PullCuesTest, NeverWritesAStaleGridOrKeyOverTheLibrary) {
    // The library learns a newer grid and key while the deck holds its old copy.
    TrackAnalysis newer = stored();
    newer.bpm = 121.5;
    newer.anchor = 0.25;
    newer.key = 7;
    newer.keyAnalyzed = true;
    newer.analysisVersion = 6;
    app->library.setAnalysis(path, newer);
    app->engine.status[0].cuePoint.store(1.5 * 44100.0);
    app->pullDeckCues(0, false);
    EXPECT_NEAR(app->decks[0].analysis.cue, 1.5, 1e-9);
    const TrackAnalysis lib = stored();
    EXPECT_NEAR(lib.cue, 1.5, 1e-9);
    EXPECT_EQ(lib.bpm, 121.5);
    EXPECT_EQ(lib.anchor, 0.25);
    EXPECT_EQ(lib.key, 7);
    EXPECT_EQ(lib.analysisVersion, 6);
}

TEST_F(PullCuesTest, NothingWhileTheAcknowledgedTrackIsNotTheShownOne) {
    app->engine.status[0].cuePoint.store(2.0 * 44100.0);
    app->decks[0].path = L"/nonexistent/other.wav"; // a newer load was taken, not yet acknowledged
    app->pullDeckCues(0, true);
    EXPECT_NE(app->decks[0].analysis.cue, 2.0);
    EXPECT_NE(stored().cue, 2.0);
}

TEST_F(PullCuesTest, LibraryEditsMadeWhileOnTheDeckSurviveTheEject) {
    // While the track sits on the deck the browser renames a cue, names another and a later
    // import moves a hot cue the deck never touched.
    app->library.setCueName(path, 2, "Entrada nueva");
    app->library.setCueName(path, 0, "Intro");
    {
        TrackAnalysis a = stored();
        a.hotCues[7] = 2.75;
        app->library.setAnalysis(path, a);
    }
    // On the deck only hot cue 5 is deleted.
    ASSERT_TRUE(app->sendAudioCommand(0, CmdDeleteHotCue, 0.0, 5));
    audioPeriod(16);
    app->pullDeckCues(0, false);
    app->ejectDeck(0);
    const TrackAnalysis lib = stored();
    EXPECT_EQ(lib.cueNames[2], "Entrada nueva");
    EXPECT_EQ(lib.cueNames[0], "Intro");
    EXPECT_EQ(lib.hotCues[2], 1.0);
    EXPECT_EQ(lib.hotCues[7], 2.75);
    EXPECT_EQ(lib.hotCues[5], -1.0);
    EXPECT_EQ(lib.cueNames[5], "");
}

TEST_F(PullCuesTest, ForcedPullsWriteNoStaleNames) {
    app->library.setCueName(path, 5, "Estribillo largo");
    app->pullDeckCues(0, true); // as a load onto this deck, an eject or the shutdown does
    EXPECT_EQ(stored().cueNames[5], "Estribillo largo");
    EXPECT_EQ(stored().hotCues[5], 2.0);
    // The deck's copy follows, so a later change on the deck keeps the new name.
    EXPECT_EQ(app->decks[0].analysis.cueNames[5], "Estribillo largo");
    app->engine.status[0].hotCues[5].store(3.0 * 44100.0);
    app->pullDeckCues(0, true);
    EXPECT_EQ(stored().cueNames[5], "Estribillo largo");
    EXPECT_NEAR(stored().hotCues[5], 3.0, 1e-9);
}

TEST_F(PullCuesTest, UnchangedCuesStoreNothingUnlessForced) {
    const int64_t rev = app->library.revision.load();
    app->pullDeckCues(0, false);
    EXPECT_EQ(app->library.revision.load(), rev);
    app->pullDeckCues(0, true);
    EXPECT_GT(app->library.revision.load(), rev);
}

} // namespace
} // namespace zol

namespace zol {
namespace {

using decktest::DeckAppTest;
using decktest::makeTrack;

TEST_F(DeckAppTest, UpdateTakesLoadsAndAppliesAcknowledgementsEachFrame) {
    TrackPtr t = makeTrack(L"/nonexistent/frame.wav", 125.0, 3.0);
    deliver(0, t);
    app->update();
    EXPECT_EQ(app->decks[0].path, L"/nonexistent/frame.wav");
    EXPECT_FALSE(app->decks[0].track);
    audioPeriod();
    app->update();
    EXPECT_EQ(app->decks[0].track, t);
}

TEST_F(DeckAppTest, DumpStateWritesBothDecksAndTheCrossfader) {
    loaded(1, 126.0, L"/música/b.wav");
    app->decks[1].pitch = 0.02f;
    app->engine.controls[1].keyLock.store(true);
    app->engine.controls[1].fader.store(1.0f);
    app->engine.crossfader.store(0.25f);
    ASSERT_TRUE(app->sendAudioCommand(1, CmdSeek, 44100.0 * 2.5, 0));
    audioPeriod(16);
    const std::string path = dataDir.file("estado.txt");
    app->dumpState(fixtures::widen(path));
    const std::vector<uint8_t> bytes = fixtures::readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "plato 0 |  | pos 0 | pitch 0 | keylock 0 | fader 0.8\r\n"
              "plato 1 | /música/b.wav | pos 2.5 | pitch 0.02 | keylock 1 | fader 1\r\n"
              "crossfader 0.25\r\n");
    // A report that cannot be written is simply not there.
    app->dumpState(fixtures::widen(dataDir.file("no/such/folder/estado.txt")));
    EXPECT_TRUE(fixtures::readBytes(dataDir.file("no/such/folder/estado.txt")).empty());
}

} // namespace
} // namespace zol
