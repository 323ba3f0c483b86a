// Loop station export on the headless App with the offline engine: a 124 BPM click track played
// on deck A, two bars recorded and written as a WAV into a temporary recordings folder; refusals
// while overdubbing; a second export in the same second; a copy racing a render thread that
// overdubs; and the panel's texts.
#include "rack/loop_export.h"
#include "audio/audio_engine.h"
#include "rack/loop_station_panel.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/rack/rack_test_app.h"

#include "app/text.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"
#include "audio/command_ring.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace zol {
namespace {

using racktest::RackAppTest;

// Records a loop from synthetic clicks by stepping the audio engine by hand, exports it, and
// compares the file sample by sample with the station's own buffers. The fixture's recordLoop must
// reach a settled loop before an export or a copy can succeed; readWav then parses the result
// independently of the writer. The last test moves the engine onto its own thread and copies while
// it runs. This fixed time replaces the clock, so file names are predictable and two exports fall
// in the same second.
constexpr std::time_t kExportTime = 1781000000;

// Redirects recordings into the temporary data directory and fixes the export clock after the base
// SetUp has run, since both overrides act on the app it provides.
class LoopExportTest : public RackAppTest {
protected:
    std::string folder;

    void SetUp() override {
        RackAppTest::SetUp();
        folder = dataDir.file("grabaciones");
        app->settings.recFolder = folder;
        app->loopExportClock = [] { return kExportTime; };
    }

    // Deck A plays a click track at 124 BPM; the station records `bars` bars of it.
    void recordLoop(int32_t bars) {
        const fixtures::FixtureAudio clicks = fixtures::makeClicks(124.0, 30.0, 44100);
        // The path need not exist: the samples are filled in from memory on the next line.
        TrackPtr t = decktest::makeTrack(L"/nonexistent/clicks.wav", 124.0, 30.0, 44100);
        t->samples = clicks.samples;
        deliver(0, t);
        frame();
        app->publishDeckGrid(0);
        ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
        rack().loopSource = RackDeckA;
        rack().loopQuantize = false;
        // With auto-play off the finished recording rests in LoopReady, which the wait below
        // expects and from which later tests start playback with LooperPlayStop.
        rack().loopAutoPlay = false;
        app->sendLooperCommand(LooperRecord, bars);
        // The bound turns a recording that never finishes into a failed assertion instead of a
        // hang.
        for (int i = 0; i < 4000 && rack().looperState.load() != LoopReady; ++i) audioPeriod();
        ASSERT_EQ(rack().looperState.load(), LoopReady);
        // LoopReady may be reported while loopBusy is still set, so both must settle before the
        // loop is used.
        for (int i = 0; i < 8 && rack().loopBusy.load(); ++i) audioPeriod();  // the seam crossfade
        ASSERT_FALSE(rack().loopBusy.load());
    }
    // Converts the fixed time to local time, so the expected name holds in any time zone. The 8
    // beats are two bars of four, so this fits recordLoop(2) alone.
    std::string expectedName() const {
        std::tm local{};
        const std::time_t t = kExportTime;
        localtime_r(&t, &local);
        return loopExportFileName(local, 124.0, 8);
    }
    // Returns 0 both for an empty playlist and for one that does not exist. The lock is held while
    // the shared library is read.
    size_t playlistSize(const std::string& name) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        for (const Playlist& p : app->library.playlists)
            if (p.name == name) return p.paths.size();
        return 0;
    }
};

// Reads a canonical or extensible float WAV: format tag, channels, rate and the interleaved data.
struct WavRead {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<float> data;
};
// Walks the chunks after the 12-byte RIFF header, each made of a 4-byte id, a 4-byte size and a
// body, and skips ids it doesn't need. Values are copied raw, which relies on a little-endian
// host.
WavRead readWav(const std::string& path) {
    const std::vector<uint8_t> bytes = fixtures::readBytes(path);
    WavRead w;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[pos + 4], 4);
        const std::string id(reinterpret_cast<const char*>(&bytes[pos]), 4);
        if (id == "fmt ") {
            // Offsets count from the chunk's start, so 8 is the first byte of the body and 22 is
            // body offset 14, the bits per sample.
            std::memcpy(&w.format, &bytes[pos + 8], 2);
            std::memcpy(&w.channels, &bytes[pos + 10], 2);
            std::memcpy(&w.rate, &bytes[pos + 12], 4);
            std::memcpy(&w.bits, &bytes[pos + 22], 2);
        } else if (id == "data") {
            // Capped by the bytes really present, so a data size larger than the file yields fewer
            // samples instead of a read past the end.
            w.data.resize(std::min<size_t>(size, bytes.size() - pos - 8) / 4);
            std::memcpy(w.data.data(), &bytes[pos + 8], w.data.size() * 4);
        }
        // RIFF pads odd bodies to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return w;
}

TEST(LoopStationTexts, StateAndDetailLinesUseSingularAndPlural) {
    EXPECT_EQ(loopStateText(LoopEmpty, 1, 0, false), "VACÍA · GRABAR 1 COMPÁS");
    EXPECT_EQ(loopStateText(LoopEmpty, 4, 0, false), "VACÍA · GRABAR 4 COMPASES");
    EXPECT_EQ(loopStateText(LoopRecording, 1, 0, false), "GRABANDO 1 COMPÁS");
    // A recorded length other than 0 replaces the chosen one: 8 is shown although 1 bar is
    // selected.
    EXPECT_EQ(loopStateText(LoopRecording, 1, 8, false), "GRABANDO 8 COMPASES");
    EXPECT_EQ(loopStateText(LoopArmed, 2, 0, true), "ESPERANDO: EL PLATO ESTÁ PARADO");
    EXPECT_EQ(loopStateText(LoopArmed, 2, 0, false), "ESPERANDO EL COMPÁS PARA GRABAR");
    // An unknown state falls back to the text of an empty station.
    EXPECT_EQ(loopStateText(42, 2, 0, false), "VACÍA · GRABAR 2 COMPASES");
    EXPECT_EQ(loopDetailText(1, 124.0, 1.936f, 1, 1.0f), "1 compás · 124.0 BPM · 1.94 s · 1 capa");
    EXPECT_EQ(loopDetailText(2, 120.0, 4.0f, 3, 1.05f), "2 compases · 120.0 BPM · 4.00 s · 3 capas · velocidad 1.050×");
    // A speed of 1.001 is near enough to 1 to be left out, while 1.05 above is shown.
    EXPECT_EQ(loopDetailText(2, 120.0, 4.0f, 3, 1.001f), "2 compases · 120.0 BPM · 4.00 s · 3 capas");
}

TEST_F(LoopExportTest, TwoBarsAt124BpmAreWrittenListedAndNumberedWithinOneSecond) {
    recordLoop(2);
    EXPECT_DOUBLE_EQ(rack().loopBpm.load(), 124.0);
    app->exportLoop();
    ASSERT_FALSE(app->status.warning) << app->status.text;
    const std::string name = expectedName();
    // expectedName calls the same formatter as the app may use, so the fixed parts of the name are
    // also checked literally.
    EXPECT_EQ(name.rfind("Loop ", 0), 0u);
    EXPECT_NE(name.find(" - 124.0 BPM - 8 pulsos.wav"), std::string::npos);
    const std::string path = folder + "/" + name;
    EXPECT_EQ(wideToUtf8(app->lastLoopExport), path);
    EXPECT_EQ(app->status.text, "Loop exportado: " + path);

    const WavRead w = readWav(path);
    // WAV marks float samples with format 3, or with 0xFFFE when the extensible header is used.
    EXPECT_TRUE(w.format == 3 || w.format == 0xFFFE);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 32);
    EXPECT_EQ(w.rate, uint32_t(app->engine.sampleRate));
    const LoopStation& st = app->audioEngine().bus.looper;
    const int64_t n = st.loopLength;
    ASSERT_EQ(int64_t(w.data.size()), 2 * n);
    // Two bars are 8 beats, 8 x 60 / 124 = 3.871 s; at 44100 Hz that rounds to 170710 frames.
    EXPECT_EQ(n, int64_t(std::lround(8 * 60.0 / 124.0 * app->engine.sampleRate)));
    float loudest = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        // Exact equality is intended, as floats are stored without conversion; left sits at 2i and
        // right at 2i + 1. ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(w.data[size_t(2 * i)], st.loopLeft[size_t(i)]) << i;
        ASSERT_EQ(w.data[size_t(2 * i + 1)], st.loopRight[size_t(i)]) << i;
        loudest = std::max(loudest, std::fabs(w.data[size_t(2 * i)]));
    }
    // Without this, a silent loop exported as silence would pass.
    EXPECT_GT(loudest, 0.1f);  // the clicks are in it
    {
        // The block ends the lock before the next export.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        EXPECT_TRUE(std::any_of(app->library.tracks.begin(), app->library.tracks.end(),
                                [&](const LibraryTrack& t) { return wideToUtf8(t.path) == path; }));
    }
    EXPECT_EQ(playlistSize("Grabaciones"), 1u);

    // A second export in the same second gets " (2)".
    app->exportLoop();
    // Dropping 4 characters removes ".wav", so the number goes before the extension.
    const std::string second = path.substr(0, path.size() - 4) + " (2).wav";
    EXPECT_EQ(wideToUtf8(app->lastLoopExport), second);
    EXPECT_TRUE(platform::fileExists(utf8ToWide(second)));
    EXPECT_TRUE(platform::fileExists(utf8ToWide(path)));
    EXPECT_EQ(playlistSize("Grabaciones"), 2u);
}

TEST_F(LoopExportTest, NothingFinishedOrBusyIsRefused) {
    app->exportLoop();  // no capture buffer yet
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text, "No hay un loop terminado para exportar.");
    recordLoop(1);
    app->sendLooperCommand(LooperPlayStop, 0);
    // Commands are taken up when an audio period runs, so the state is polled for a few periods.
    for (int i = 0; i < 4 && rack().looperState.load() != LoopPlaying; ++i) audioPeriod();
    ASSERT_EQ(rack().looperState.load(), LoopPlaying);
    app->sendLooperCommand(LooperOverdub, 0);
    audioPeriod();
    ASSERT_EQ(rack().looperState.load(), LoopOverdubbing);
    // The earlier refusal left the same text; clearing it proves that this export reports again.
    app->status.text.clear();
    app->exportLoop();
    EXPECT_EQ(app->status.text, "No hay un loop terminado para exportar.");
    EXPECT_TRUE(app->lastLoopExport.empty());
    std::error_code ec;
    // A refused export may leave the folder uncreated or empty, but must not leave a file in it.
    EXPECT_TRUE(!std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec));
}

TEST_F(LoopExportTest, AFolderThatCannotBeMadeWarnsAndAddsNothing) {
    recordLoop(1);
    ASSERT_TRUE(fixtures::writeText(dataDir.file("fichero"), "x"));
    // The parent is a regular file, so creating a folder below it fails whatever the user's
    // permissions.
    app->settings.recFolder = dataDir.file("fichero") + "/dentro";
    app->exportLoop();
    EXPECT_TRUE(app->status.warning);
    EXPECT_FALSE(app->status.text.empty());
    EXPECT_TRUE(app->lastLoopExport.empty());
    EXPECT_EQ(playlistSize("Grabaciones"), 0u);
}

TEST_F(LoopExportTest, ACopyRacingAnOverdubIsDroppedOrWhole) {
    recordLoop(1);
    app->sendLooperCommand(LooperPlayStop, 0);
    for (int i = 0; i < 4 && rack().looperState.load() != LoopPlaying; ++i) audioPeriod();
    ASSERT_EQ(rack().looperState.load(), LoopPlaying);
    LoopStation& st = app->audioEngine().bus.looper;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    // The render thread is the audio thread: it alone posts the overdub commands, by ring.
    std::thread render([&] {
        // Room for 256 frames of two channels.
        std::vector<float> out(512);
        while (!stop.load()) {
            app->audioEngine().process(out.data(), 256, 2);
            passes.fetch_add(1);
        }
    });
    int whole = 0, dropped = 0;
    std::vector<float> left, right;
    for (int round = 0; round < 40; ++round) {
        app->sendLooperCommand(LooperOverdub, 0);
        // Waits for three more render passes, so the command has had time to reach the engine
        // before the copy is tried.
        const int start = passes.load();
        while (passes.load() < start + 3) std::this_thread::yield();
        int64_t frames = 0;
        // A false result means the loop was busy or changed during the copy, and that attempt is
        // discarded. How many succeed depends on timing, so no minimum is asserted for whole.
        if (copyLoopStation(st, rack(), left, right, frames)) ++whole;
        else ++dropped;
    }
    stop = true;
    // The thread must end before audioPeriod runs below, or two threads would drive the engine at
    // once.
    render.join();
    EXPECT_EQ(whole + dropped, 40);
    EXPECT_GT(dropped, 0);  // overdubbing rounds always move the revision or report busy
    // Settled and not overdubbing: the copy equals the loop.
    if (rack().looperState.load() == LoopOverdubbing) app->sendLooperCommand(LooperOverdub, 0);
    // Gives a final overdub command and any remaining work time to finish, so the copy that
    // follows must succeed.
    for (int i = 0; i < 16; ++i) audioPeriod();
    int64_t frames = 0;
    ASSERT_TRUE(copyLoopStation(st, rack(), left, right, frames));
    ASSERT_EQ(frames, st.loopLength);
    for (int64_t i = 0; i < frames; ++i) ASSERT_EQ(left[size_t(i)], st.loopLeft[size_t(i)]);
}

} // namespace
} // namespace zol
