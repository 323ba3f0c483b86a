// The App's side of stem separation with a real App on the offline engine: queueing with its
// title and model rules, the song list and its automatic opening, opening real FLAC stems (one
// undecodable), the hand-over of stem sets to the audio thread under late and stalled
// acknowledgements, transport, and loading stems onto the decks.
#include "tests/decks/deck_test_app.h"
#include "tests/stems/stem_test_env.h"

#include <set>
#include <thread>

namespace zol::stemtest {
namespace {

using decktest::DeckAppTest;

class StemAppTest : public DeckAppTest {
protected:
    std::string stemsDir() const { return dataDir.path + "/stems"; }

    // A song folder with real FLAC stems (sines of their own pitch) and its "info.json".
    std::string makeSong(const std::string& name, const std::string& title, int64_t created,
                         const std::vector<std::string>& stems, double seconds = 1.0, const std::string& source = "") {
        const std::string folder = stemsDir() + "/" + name;
        std::filesystem::create_directories(folder);
        double hz = 110.0;
        for (const std::string& s : stems) {
            const std::string path = fixtures::writeAudioFile(dataDir, "stems/" + name + "/" + s + ".flac",
                                                              fixtures::makeSine(hz, seconds, 44100, 2, 0.2f));
            EXPECT_FALSE(path.empty()) << s;
            hz *= 1.5;
        }
        fixtures::writeText(folder + "/info.json", "{\"created\": " + std::to_string(created) + ", \"title\": \"" + title +
                                                       "\", \"model\": \"htdemucs_6s\", \"source\": \"" + source + "\"}");
        return folder;
    }

    // Frames of the App's stem step with the audio thread taking commands in between, until the
    // opening task has been collected and the audio thread has had its turn after that.
    bool openFinished() {
        const bool done = waitFor([&] {
            app->pollStems();
            audioPeriod();
            return !app->stemOpenTask.valid();
        });
        audioPeriod();
        app->pollStems();
        return done;
    }

    std::vector<std::string> jobTitles() {
        std::vector<std::string> out;
        for (const StemJobView& j : app->stems.jobs()) out.push_back(j.title);
        return out;
    }
};

TEST_F(StemAppTest, QueueingTakesTheLibraryTitleOrTheFileNameAndTheChosenModel) {
    const std::string known = fixtures::writeAudioFile(dataDir, "conocida.wav", fixtures::makeSine(440, 0.5));
    const std::string noArtist = fixtures::writeAudioFile(dataDir, "sinartista.wav", fixtures::makeSine(440, 0.5));
    app->library.addFiles({fixtures::widen(known), fixtures::widen(noArtist)});
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack* a = app->library.find(fixtures::widen(known));
        LibraryTrack* b = app->library.find(fixtures::widen(noArtist));
        ASSERT_TRUE(a && b);
        a->artist = "Rosa Vela";
        a->title = "Marea";
        b->artist.clear();
        b->title = "Solo título";
    }
    app->queueStemSeparation(fixtures::widen(known));
    app->queueStemSeparation(fixtures::widen(noArtist));
    app->sixStems = false;
    app->queueStemSeparation(L"/musica/Mi canción.final.MP3");
    const std::vector<StemJobView> jobs = app->stems.jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].title, "Rosa Vela - Marea");
    EXPECT_EQ(jobs[1].title, "Solo título");
    EXPECT_EQ(jobs[2].title, "Mi canción.final");
    EXPECT_EQ(jobs[0].model, "htdemucs_6s");
    EXPECT_EQ(jobs[2].model, "htdemucs");
    EXPECT_EQ(app->mainView, 1);
    // No engine here: the job waits with the warning that says how to start it.
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text,
              "Canción en cola. Instala el motor de separación (botón de la izquierda) para empezar.");
}

TEST_F(StemAppTest, AnUnsupportedFormatIsRefusedAndLeavesQueueAndPageAlone) {
    app->mainView = 0;
    for (const std::wstring p : {L"/musica/tema.m4a", L"/musica/sin_extension", L"/musica/tema.aac"}) {
        app->queueStemSeparation(p);
        EXPECT_EQ(app->status.text, "Formato no compatible para separar (MP3, WAV, FLAC u OGG).");
        EXPECT_TRUE(app->status.warning);
    }
    EXPECT_TRUE(app->stems.jobs().empty());
    EXPECT_EQ(app->mainView, 0);
}

TEST_F(StemAppTest, FilesDroppedOnTheStemsPageAreQueuedOneByOneInOrder) {
    app->mainView = 1;
    app->stemsDropRect = ScreenRect{0, 0, 500, 500};
    app->addFiles({L"/m/uno.mp3", L"/m/dos.m4a", L"/m/tres.flac", L"/m/cuatro.ogg"}, 10, 10);
    EXPECT_EQ(jobTitles(), (std::vector<std::string>{"uno", "tres", "cuatro"}));
}

TEST_F(StemAppTest, SongsOpenByThemselvesOnlyAfterAChangeSeenOnTheStemsPage) {
    makeSong("a", "Primera", 100, {"voz", "otros"});
    app->mainView = 1;
    // Start-up: the list is read, nothing opens.
    app->pollStems();
    ASSERT_EQ(app->stemSongs.size(), 1u);
    EXPECT_FALSE(app->stemOpenTask.valid());
    EXPECT_TRUE(app->openStemFolder.empty());

    // A separation finished while the decks are shown: listed, not opened, not even later.
    const std::string b = makeSong("b", "Segunda", 200, {"voz", "bajo", "otros"});
    app->stems.changeCounter++;
    app->mainView = 0;
    app->pollStems();
    EXPECT_EQ(app->stemSongs.size(), 2u);
    EXPECT_FALSE(app->stemOpenTask.valid());
    app->mainView = 1;
    app->pollStems();
    EXPECT_FALSE(app->stemOpenTask.valid());

    // The next change on the stems page opens the newest song.
    const std::string c = makeSong("c", "Tercera", 300, {"voz", "bateria", "otros"});
    app->stems.changeCounter++;
    app->pollStems();
    EXPECT_TRUE(app->stemOpenTask.valid());
    EXPECT_EQ(fixtures::narrow(app->openStemFolder), c);
    ASSERT_TRUE(openFinished());
    EXPECT_EQ(app->stemCount, 3);

    // Separating the open song again does not reopen it.
    app->stems.changeCounter++;
    app->pollStems();
    EXPECT_FALSE(app->stemOpenTask.valid());

    // Deleting the open song detaches it and opens the newest remaining one.
    app->detachStems();
    app->stems.removeSong(app->stemSongs.front());
    app->pollStems();
    EXPECT_EQ(fixtures::narrow(app->openStemFolder), b);
    ASSERT_TRUE(openFinished());
    EXPECT_EQ(app->stemCount, 3);
    EXPECT_EQ(app->openedStemSong.title, "Segunda");
}

TEST_F(StemAppTest, AnUndecodablePianoOpensTheOtherFiveStemsPacked) {
    const std::string folder = makeSong("seis", "Seis", 10, {"voz", "bateria", "bajo", "guitarra", "piano", "otros"});
    fixtures::writeText(folder + "/piano.flac", "esto no es un FLAC");
    app->pollStems();
    ASSERT_EQ(app->stemSongs.size(), 1u);
    ASSERT_EQ(app->stemSongs[0].stems.size(), 6u);
    app->openStemSong(app->stemSongs[0]);
    // A second request while the first runs is dropped.
    StemSong other = app->stemSongs[0];
    other.folder = L"/otra";
    app->openStemSong(other);
    EXPECT_EQ(fixtures::narrow(app->openStemFolder), folder);
    ASSERT_TRUE(openFinished());
    ASSERT_EQ(app->stemCount, 5);
    const std::vector<std::string> names(app->stemNames.begin(), app->stemNames.begin() + 5);
    EXPECT_EQ(names, (std::vector<std::string>{"voz", "bateria", "bajo", "guitarra", "otros"}));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(app->stemTracks[size_t(i)]);
        EXPECT_FALSE(app->stemTracks[size_t(i)]->waveform.empty());
    }
    EXPECT_FALSE(app->stemTracks[5]);
    // The audio thread took the set: its tracks are the engine's now.
    EXPECT_EQ(app->engine.stemSetAck.load(), app->stemSetSeq);
    EXPECT_EQ(app->engineStemTracks[0], app->stemTracks[0]);
    EXPECT_TRUE(app->pendingStemSets.empty());
}

TEST_F(StemAppTest, ASongWithNoReadableStemWarnsAndAttachesAnEmptySet) {
    const std::string folder = stemsDir() + "/rota";
    std::filesystem::create_directories(folder);
    fixtures::writeText(folder + "/info.json", R"({"created": 5, "title": "Rota"})");
    fixtures::writeText(folder + "/voz.flac", "x");
    fixtures::writeText(folder + "/otros.flac", "y");
    app->pollStems();
    ASSERT_EQ(app->stemSongs.size(), 1u);
    app->openStemSong(app->stemSongs[0]);
    ASSERT_TRUE(openFinished());
    EXPECT_EQ(app->stemCount, 0);
    EXPECT_EQ(app->status.text, "No se pudieron abrir las pistas de esta canción.");
    EXPECT_EQ(app->engine.stemSetAck.load(), app->stemSetSeq);
    EXPECT_GT(app->stemSetSeq, 0);
}

// Tracks whose last owner records the thread it was dropped on.
struct DropLog {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    int dropped() {
        std::lock_guard<std::mutex> lock(mutex);
        return int(threads.size());
    }
};

TrackPtr loggedTrack(DropLog& log, uint64_t frames) {
    Track* t = new Track();
    t->sampleRate = 44100;
    t->frameCount = frames;
    t->samples.assign(size_t(frames) * 2, 0.1f);
    return TrackPtr(t, [&log](Track* p) {
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.threads.push_back(std::this_thread::get_id());
        }
        delete p;
    });
}

TEST_F(StemAppTest, HandOverUnderLateAndStalledAcknowledgementsNeverFreesOrRewritesWhatTheEngineReads) {
    DropLog log;
    app->openedStemSong.stems = {"voz", "bateria", "bajo", "guitarra", "piano", "otros"};
    int made = 0;
    int deferred = 0;  // frames whose ready stems waited for their record
    // Opening results arrive every frame; the audio thread runs only every third frame, and not
    // at all for stretches of 12 frames (a stalled device with many attaches queued).
    for (int frame = 0; frame < 400; ++frame) {
        if (!app->stemOpenTask.valid()) {
            std::promise<std::vector<TrackPtr>> p;
            std::vector<TrackPtr> tracks;
            const int n = 1 + frame % 6;
            for (int i = 0; i < n; ++i) tracks.push_back(loggedTrack(log, 2048));
            made += n;
            p.set_value(std::move(tracks));
            app->stemOpenTask = p.get_future();
        }
        const int32_t ackBefore = app->engine.stemSetAck.load();
        const int32_t seqBefore = app->stemSetSeq;
        const std::array<StemSet, 4> recordsBefore = app->stemSets;
        app->pollStems();
        if (app->stemOpenTask.valid()) ++deferred;
        // A record is rewritten only once the attach that last named it was taken.
        for (int r = 0; r < 4; ++r) {
            const bool changed = recordsBefore[size_t(r)].stems != app->stemSets[size_t(r)].stems ||
                                 recordsBefore[size_t(r)].count != app->stemSets[size_t(r)].count;
            if (!changed) continue;
            EXPECT_EQ(app->stemSetSeq, seqBefore + 1);
            EXPECT_EQ(app->stemSetSeq % 4, r);
            EXPECT_LE(app->stemSetSeq - 4, ackBefore) << "frame " << frame;
        }
        const bool stalled = (frame / 12) % 3 == 1;
        if (!stalled && frame % 3 == 0) {
            audioPeriod(64);
            app->engine.commands.push(AudioCommand{CmdStemPlay});
        }
    }
    // Drain: the last set is taken and everything older is released.
    for (int k = 0; k < 8; ++k) {
        audioPeriod(64);
        app->pollStems();
    }
    EXPECT_EQ(app->engine.stemSetAck.load(), app->stemSetSeq);
    EXPECT_TRUE(app->pendingStemSets.empty());
    EXPECT_GT(app->stemSetSeq, 40);
    EXPECT_GT(deferred, 10);
    const int held = app->stemCount;
    app.reset();
    EXPECT_EQ(log.dropped(), made);
    EXPECT_GT(held, 0);
    const std::thread::id ui = std::this_thread::get_id();
    for (const std::thread::id& t : log.threads) EXPECT_EQ(t, ui);
}

TEST_F(StemAppTest, AnAttachRefusedByAFullRingIsSentInALaterFrame) {
    app->openedStemSong.stems = {"voz", "otros"};
    AudioCommand filler;
    filler.code = CmdStemStop;
    while (app->engine.commands.push(filler)) {
    }
    std::promise<std::vector<TrackPtr>> p;
    p.set_value({decktest::makeTrack(L"/v.flac", 0.0, 1.0), decktest::makeTrack(L"/o.flac", 0.0, 1.0)});
    app->stemOpenTask = p.get_future();
    app->pollStems();
    EXPECT_EQ(app->stemCount, 2);
    EXPECT_EQ(app->stemAttachBacklog.size(), 1u);
    audioPeriod();  // drains the ring; the attach is not in it
    EXPECT_NE(app->engine.stemSetAck.load(), app->stemSetSeq);
    app->pollStems();  // the next frame sends it
    EXPECT_TRUE(app->stemAttachBacklog.empty());
    audioPeriod();
    app->pollStems();
    EXPECT_EQ(app->engine.stemSetAck.load(), app->stemSetSeq);
    EXPECT_EQ(app->engineStemTracks[1], app->stemTracks[1]);
}

TEST_F(StemAppTest, TransportPlaysPausesRewindsAndSeeksToTheEnd) {
    app->openedStemSong.stems = {"voz", "otros"};
    std::promise<std::vector<TrackPtr>> p;
    p.set_value({decktest::makeTrack(L"/v.flac", 0.0, 2.0), decktest::makeTrack(L"/o.flac", 0.0, 1.0)});
    app->stemOpenTask = p.get_future();
    app->pollStems();
    audioPeriod();
    app->engine.stemPlayerMute[1].exchange(true);
    app->pollStems();  // nothing new: the mixer stays as set
    EXPECT_DOUBLE_EQ(app->stemLengthSeconds(), 2.0);
    app->stemPlayPause();
    for (int i = 0; i < 20; ++i) audioPeriod();
    EXPECT_TRUE(app->engine.stemPlayerPlaying.load());
    const double at = app->stemPositionSeconds();
    // The stems (44.1 kHz) advance at their own rate on the engine's 48 kHz.
    EXPECT_NEAR(at, 20 * 256 / app->engine.sampleRate, 1e-6);
    app->stemPlayPause();  // pause keeps the place
    audioPeriod();
    EXPECT_FALSE(app->engine.stemPlayerPlaying.load());
    EXPECT_NEAR(app->stemPositionSeconds(), at, 1e-9);
    app->stemStopRewind();
    audioPeriod();
    EXPECT_DOUBLE_EQ(app->stemPositionSeconds(), 0.0);
    app->stemPlayPause();
    audioPeriod();
    app->stemSeekFraction(1.7);  // clamped to the end, where playing stops
    audioPeriod();
    EXPECT_DOUBLE_EQ(app->stemPositionSeconds(), 2.0);
    EXPECT_FALSE(app->engine.stemPlayerPlaying.load());
    // A new song resets the mixer to unity, unmuted, unsoloed, and stops at 0.
    std::promise<std::vector<TrackPtr>> q;
    q.set_value({decktest::makeTrack(L"/x.flac", 0.0, 1.0)});
    app->engine.stemPlayerGain[0].exchange(0.3f);
    app->engine.stemPlayerSolo[0].exchange(true);
    app->stemOpenTask = q.get_future();
    app->pollStems();
    audioPeriod();
    EXPECT_FLOAT_EQ(app->engine.stemPlayerGain[0].load(), 1.0f);
    EXPECT_FALSE(app->engine.stemPlayerMute[1].load());
    EXPECT_FALSE(app->engine.stemPlayerSolo[0].load());
    EXPECT_DOUBLE_EQ(app->stemPositionSeconds(), 0.0);
}

TEST_F(StemAppTest, DetachingStopsAndEmptiesThePlayer) {
    app->openedStemSong.stems = {"voz"};
    std::promise<std::vector<TrackPtr>> p;
    p.set_value({decktest::makeTrack(L"/v.flac", 0.0, 2.0)});
    app->stemOpenTask = p.get_future();
    app->openStemFolder = L"/stems/x";
    app->pollStems();
    app->stemPlayPause();
    audioPeriod();
    app->detachStems();
    EXPECT_EQ(app->stemCount, 0);
    EXPECT_TRUE(app->openStemFolder.empty());
    audioPeriod();
    app->pollStems();
    EXPECT_FALSE(app->engine.stemPlayerPlaying.load());
    EXPECT_EQ(app->engine.stemSetAck.load(), app->stemSetSeq);
    for (const TrackPtr& t : app->engineStemTracks) EXPECT_FALSE(t);
}

TEST_F(StemAppTest, AStemLoadedOntoADeckShowsTheSongAndTheStemName) {
    const std::string folder = makeSong("s", "Marea", 1, {"voz", "otros"}, 1.0);
    app->pollStems();
    app->openStemSong(app->stemSongs[0]);
    ASSERT_TRUE(openFinished());
    app->mainView = 1;
    app->loadStemToDeck(0, "voz");
    EXPECT_EQ(app->mainView, 0);
    ASSERT_TRUE(waitFor([&] {
        frame();
        return app->decks[0].track != nullptr;
    }));
    EXPECT_EQ(fixtures::narrow(app->decks[0].path), folder + "/voz.flac");
    EXPECT_EQ(app->decks[0].title, "Marea (Voz)");
    EXPECT_EQ(app->decks[0].artist, "Separador");
}

} // namespace
} // namespace zol::stemtest
