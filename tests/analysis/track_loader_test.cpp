#include "analysis/track_loader.h"
#include "analysis/track_decoder.h"
#include "tests/analysis/decode_test_util.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zol {
namespace {

using namespace zol::fixtures;
using namespace std::chrono_literals;

// Holds the loader thread inside the grid look-up until the test lets it go, so that "the thread
// is busy with deck B" is a fact rather than a race.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool open = false;
    std::vector<std::wstring> seen;

    bool pass(const std::wstring& path) {
        std::unique_lock<std::mutex> lock(m);
        ++entered;
        seen.push_back(path);
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
        return false;
    }
    void waitEntered(int n) {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return entered >= n; })) << "loader never reached the look-up";
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

// A request whose grid and key are settled already: no analysis runs, so the job is only
// decoding and the waveform.
LoadRequest settledRequest(int deck, const std::wstring& path) {
    LoadRequest r;
    r.deck = deck;
    r.path = path;
    r.bpm = 120.0;
    r.firstBeat = 0.25;
    r.gridKnown = 1;
    r.gridSource = GridUser;
    r.key = 9;
    r.keyKnown = 1;
    r.keySource = KeyByHand;
    return r;
}

// A request that goes through the grid look-up (and so through the gate, when one is installed).
LoadRequest lookedUpRequest(int deck, const std::wstring& path) {
    LoadRequest r = settledRequest(deck, path);
    r.gridSource = GridAnalysedEarlier;
    r.gridKnown = 1;
    r.bpm = 0.0;  // nothing to re-check: the tempo step leaves it alone
    return r;
}

// Collects results until both decks are idle (or the deadline passes).
std::vector<LoadResult> collectUntilIdle(TrackLoader& loader) {
    std::vector<LoadResult> out;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        LoadResult r;
        while (loader.takeResult(r)) out.push_back(std::move(r));
        if (loader.loading[0].load() == 0 && loader.loading[1].load() == 0) {
            while (loader.takeResult(r)) out.push_back(std::move(r));
            return out;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "loader did not finish";
            return out;
        }
        std::this_thread::sleep_for(1ms);
    }
}

class LoaderFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        ASSERT_TRUE(writeWav(dir->file("a.wav"), makeSine(440, 2.0, 44100, 2)));
        ASSERT_TRUE(writeWav(dir->file("b.wav"), makeSine(220, 3.0, 48000, 2)));
        ASSERT_TRUE(writeWav(dir->file("c.wav"), makeDrumPattern(124, 8.0, 44100, 2)));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
};
TempDir* LoaderFiles::dir = nullptr;

TEST_F(LoaderFiles, LoadsATrackAndCopiesWhatTheCallerKnew) {
    TrackLoader loader;
    LoadRequest r = settledRequest(0, dir->wfile("a.wav"));
    r.title = "Título";
    r.artist = "Artista";
    r.cue = 0.5;
    r.hotCues[2] = 1.25;
    r.hotCueLabels[2] = "Entrada";
    r.importedCueMask = 0x04;
    r.duration = 99.0;  // stale: recomputed
    EXPECT_EQ(loader.request(std::move(r)), 1);
    EXPECT_EQ(loader.loading[0].load(), 1);

    std::vector<LoadResult> results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 1u);
    const LoadResult& res = results[0];
    EXPECT_EQ(res.deck, 0);
    EXPECT_EQ(res.seq, 1);
    EXPECT_TRUE(res.error.empty()) << res.error;
    EXPECT_EQ(res.analysisChanged, 0);
    ASSERT_TRUE(res.track);
    const Track& t = *res.track;
    EXPECT_EQ(t.title, "Título");
    EXPECT_EQ(t.artist, "Artista");
    EXPECT_EQ(t.frameCount, 88200u);
    EXPECT_DOUBLE_EQ(t.duration, 2.0);
    EXPECT_EQ(t.waveform.size(), (88200u + 127) / 128);
    EXPECT_NEAR(t.waveformScale, 0.5f, 1e-3f);
    EXPECT_EQ(t.bpm, 120.0);
    EXPECT_EQ(t.firstBeat, 0.25);
    EXPECT_EQ(t.gridSource, GridUser);
    EXPECT_EQ(t.key, 9);
    EXPECT_EQ(t.keySource, KeyByHand);
    EXPECT_EQ(t.cue, 0.5);
    EXPECT_EQ(t.hotCues[2], 1.25);
    EXPECT_EQ(t.hotCues[0], -1.0);
    EXPECT_EQ(t.hotCueLabels[2], "Entrada");
    EXPECT_EQ(t.importedCueMask, 0x04);
    EXPECT_FLOAT_EQ(loader.progress[0].load(), 1.0f);
}

TEST_F(LoaderFiles, AFailedFileGivesItsMessageAndClearsLoading) {
    TrackLoader loader;
    LoadRequest r = settledRequest(3, dir->wfile("no-existe.wav"));  // deck 3 means B
    loader.request(std::move(r));
    std::vector<LoadResult> results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].deck, 1);
    EXPECT_FALSE(results[0].track);
    EXPECT_EQ(results[0].error, "El archivo no existe o no se puede abrir.");
    EXPECT_EQ(loader.loading[1].load(), 0);
}

TEST_F(LoaderFiles, ASecondRequestWhileWaitingSupersedesTheFirst) {
    TrackLoader loader;
    Gate gate;
    loader.gridLookup = [&](const std::wstring& p, ExternalGrid&) { return gate.pass(p); };

    EXPECT_EQ(loader.request(lookedUpRequest(1, dir->wfile("b.wav"))), 1);
    gate.waitEntered(1);  // the thread is now busy with deck B
    EXPECT_EQ(loader.request(settledRequest(0, dir->wfile("a.wav"))), 2);
    EXPECT_EQ(loader.request(settledRequest(0, dir->wfile("c.wav"))), 3);
    {
        std::lock_guard<std::mutex> lock(loader.mutex);
        ASSERT_EQ(loader.requests.size(), 1u);  // the first A request is gone from the queue
        EXPECT_EQ(loader.requests.front().seq, 3);
    }
    EXPECT_EQ(loader.cancel[1].load(), 0);  // requests for A never touch B's job
    gate.release();

    std::vector<LoadResult> results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].deck, 1);  // B finishes first, uncancelled
    EXPECT_EQ(results[0].seq, 1);
    ASSERT_TRUE(results[0].track) << results[0].error;
    EXPECT_EQ(results[0].track->sampleRate, 48000u);
    EXPECT_EQ(results[1].deck, 0);
    EXPECT_EQ(results[1].seq, 3);
    ASSERT_TRUE(results[1].track) << results[1].error;
    EXPECT_EQ(results[1].track->path, dir->wfile("c.wav"));
}

TEST_F(LoaderFiles, ARequestForTheRunningDeckCancelsItsJobAndOnlyTheNewFileArrives) {
    TrackLoader loader;
    Gate gate;
    loader.gridLookup = [&](const std::wstring& p, ExternalGrid&) {
        // Only the first job waits; the replacement goes straight through.
        if (p.find(L"a.wav") != std::wstring::npos) return gate.pass(p);
        return false;
    };
    loader.request(lookedUpRequest(0, dir->wfile("a.wav")));
    gate.waitEntered(1);
    EXPECT_EQ(loader.request(lookedUpRequest(0, dir->wfile("b.wav"))), 2);
    EXPECT_EQ(loader.cancel[0].load(), 1);
    gate.release();

    // loading[0] must not drop to 0 until the replacement's result is there.
    std::vector<LoadResult> results;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (results.empty() && std::chrono::steady_clock::now() < deadline) {
        const uint8_t busy = loader.loading[0].load();
        LoadResult r;
        if (loader.takeResult(r)) results.push_back(std::move(r));
        else EXPECT_EQ(busy, 1) << "deck A went idle with no result";
        std::this_thread::sleep_for(200us);
    }
    std::vector<LoadResult> rest = collectUntilIdle(loader);
    for (auto& r : rest) results.push_back(std::move(r));
    ASSERT_EQ(results.size(), 1u);  // the cancelled job's "Cancelado." is dropped
    EXPECT_EQ(results[0].seq, 2);
    ASSERT_TRUE(results[0].track) << results[0].error;
    EXPECT_EQ(results[0].track->path, dir->wfile("b.wav"));
}

TEST_F(LoaderFiles, RequestsForTheOtherDeckWaitTheirTurn) {
    TrackLoader loader;
    Gate gate;
    loader.gridLookup = [&](const std::wstring& p, ExternalGrid&) { return gate.pass(p); };
    loader.request(lookedUpRequest(1, dir->wfile("b.wav")));
    gate.waitEntered(1);
    loader.request(lookedUpRequest(0, dir->wfile("a.wav")));
    EXPECT_EQ(loader.cancel[1].load(), 0);
    gate.release();
    std::vector<LoadResult> results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].deck, 1);
    EXPECT_EQ(results[1].deck, 0);
    EXPECT_TRUE(results[0].track && results[1].track);
    EXPECT_EQ(gate.seen.size(), 2u);  // the look-up ran for both, in request order
}

TEST_F(LoaderFiles, SequenceNumbersRiseAcrossBothDecks) {
    TrackLoader loader;
    std::vector<int32_t> seqs;
    for (int i = 0; i < 6; ++i) seqs.push_back(loader.request(settledRequest(i % 2, dir->wfile("a.wav"))));
    EXPECT_EQ(seqs, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    std::vector<LoadResult> results = collectUntilIdle(loader);
    // Whatever was superseded, the last request of each deck is the one that arrives last for it.
    ASSERT_FALSE(results.empty());
    int32_t lastA = 0, lastB = 0;
    for (const LoadResult& r : results) (r.deck == 0 ? lastA : lastB) = r.seq;
    EXPECT_EQ(lastA, 5);
    EXPECT_EQ(lastB, 6);
}

TEST_F(LoaderFiles, AKnownKeyIsKeptAndAnUnknownOneIsFound) {
    TrackLoader loader;
    LoadRequest known = settledRequest(0, dir->wfile("a.wav"));
    known.key = 4;
    known.keySource = KeyVdjImported;
    loader.request(std::move(known));
    std::vector<LoadResult> results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].track);
    EXPECT_EQ(results[0].track->key, 4);
    EXPECT_EQ(results[0].track->keySource, KeyVdjImported);
    EXPECT_EQ(results[0].analysisChanged, 0);

    LoadRequest unknown = settledRequest(0, dir->wfile("a.wav"));
    unknown.key = -1;
    unknown.keyKnown = 0;
    unknown.keySource = KeyNone;
    loader.request(std::move(unknown));
    results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].track);
    EXPECT_EQ(results[0].track->keyKnown, 1);
    EXPECT_EQ(results[0].track->keySource, KeyAnalysed);
    EXPECT_EQ(results[0].analysisChanged, 1);
}

TEST(Loader, AKeyInTheTagIsTakenWithoutAnalysis) {
    TempDir dir;
    const std::string wav = dir.file("src.wav");
    ASSERT_TRUE(writeWav(wav, makeSine(440, 2.0, 44100, 2), WavFormat::Int16));
    const std::string flac = dir.file("con-clave.flac");
    ASSERT_TRUE(convertAudio(wav, flac, {"-T", "INITIALKEY=Am"}));
    TrackLoader loader;
    LoadRequest r = settledRequest(0, widen(flac));
    r.key = -1;
    r.keyKnown = 0;
    loader.request(std::move(r));
    std::vector<LoadResult> results = collectUntilIdle(loader);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].track) << results[0].error;
    EXPECT_EQ(results[0].track->key, 21);
    EXPECT_EQ(results[0].track->keySource, KeyFromTag);
    EXPECT_EQ(results[0].analysisChanged, 1);
}

TEST(Loader, DestroyingItMidDecodeReturnsPromptly) {
    TempDir dir;
    // Forty-five minutes of 8 kHz audio: 1319 decode blocks, long enough to catch mid-way.
    const std::string path = dir.file("largo.wav");
    ASSERT_TRUE(writeBytes(path, testutil::wav8BitMono(8000, 8000ull * 2700)));

    // How long a whole decode of this file takes on this machine, as the yardstick.
    const auto t0 = std::chrono::steady_clock::now();
    {
        std::string error;
        ASSERT_TRUE(decodeTrackFile(widen(path), error, nullptr, nullptr)) << error;
    }
    const auto whole = std::chrono::steady_clock::now() - t0;

    auto loader = std::make_unique<TrackLoader>();
    loader->request(settledRequest(0, widen(path)));
    loader->request(settledRequest(1, widen(path)));  // still waiting when the loader goes
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (loader->progress[0].load() <= 0.0f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const float reached = loader->progress[0].load();
    ASSERT_GT(reached, 0.0f);
    ASSERT_LT(reached, 0.5f) << "decode finished too fast to be interrupted";
    const auto t1 = std::chrono::steady_clock::now();
    loader.reset();
    const auto stopping = std::chrono::steady_clock::now() - t1;
    // One block of 16384 frames is under a thousandth of the file; a tenth of the whole decode
    // leaves a wide margin without waiting for the rest of it.
    EXPECT_LT(stopping, whole / 10);
}

} // namespace
} // namespace zol
