// The rack's per-frame update on a whole App: an ordinary frame (pads, movement recorder
// replaying in time with a playing deck, XY release check, no autosave due) and a frame with the autosave check (the rack
// and instruments text built and compared, nothing changed). Targets: under 20 µs for the
// ordinary frame, under 0.3 ms for the autosave check. The rack panel drawn on the tests' Dear
// ImGui harness with the FX station and the XY pad (trail full): under 0.4 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "audio/audio_engine.h"
#include "rack/rack_panel.h"
#include "tests/fixtures/ui_test_harness.h"

namespace {

struct BenchApp {
    std::string dir;
    std::unique_ptr<zol::App> app;
    BenchApp() {
        char tmpl[] = "/tmp/zol-rackbench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
        app = std::make_unique<zol::App>();
        app->loadRackPresets();
        app->applyRackPreset(7);
        app->rackSavedText = app->rackToJson() + app->instrumentsToJson();
        // A recording replaying on deck A, which plays at 120 BPM (the position is moved by
        // hand: no audio thread runs here), with the pad touched in the second half.
        auto track = std::make_shared<zol::Track>();
        track->sampleRate = 44100;
        app->decks[0].track = track;
        app->engine.controls[0].bpm.exchange(120.0);
        app->engine.status[0].playing.exchange(true);
        app->motion.frames.assign(256, zol::MotionFrame{0.4f, 0.3f, 0.6f, 0.0f});
        for (size_t i = 128; i < 256; ++i) app->motion.frames[i].xyActive = 1.0f;
        app->motion.usedXy = true;
        app->motion.state = zol::MotionPlaying;
    }
    // One 60 Hz frame of play.
    void advance() {
        app->now += 1.0 / 60.0;
        const double pos = app->engine.status[0].position.load() + 44100.0 / 60.0;
        app->engine.status[0].position.exchange(pos);
    }
    ~BenchApp() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_UpdateRackOrdinaryFrame(benchmark::State& state) {
    BenchApp b;
    for (auto _ : state) {
        b.advance();
        b.app->rackAutosaveAt = b.app->now + 1.0;  // no check due in these frames
        b.app->updateRack();
    }
}
BENCHMARK(BM_UpdateRackOrdinaryFrame)->Unit(benchmark::kMicrosecond);

void BM_UpdateRackAutosaveCheck(benchmark::State& state) {
    BenchApp b;
    b.app->motion.state = zol::MotionStopped;  // nothing moves: the check finds no change
    for (auto _ : state) {
        b.app->rackAutosaveAt = 0.0;  // due now
        b.app->updateRack();
    }
    if (b.app->rackFileWrites != 0) state.SkipWithError("the unchanged rack was written");
}
BENCHMARK(BM_UpdateRackAutosaveCheck)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

void BM_RackPanelFrame(benchmark::State& state) {
    BenchApp b;
    zol::test::ImGuiHarness h(16.0f, ImVec2(1920.0f, 1080.0f));
    b.app->settings.rackLeft = 0;
    b.app->settings.rackRight = 1;
    b.app->audioEngine().bus.rack.xyLevel.exchange(0.8f);
    for (int i = 0; i < 36; ++i)
        b.app->rackPanelView->xyTrail.push_back(zol::XyTrailPoint{0.02f * float(i), 0.5f, b.app->now + 0.6});
    for (auto _ : state) {
        h.frame([&] { b.app->drawRack(ImVec2(0.0f, 400.0f), ImVec2(1920.0f, 700.0f), true); });
    }
}
BENCHMARK(BM_RackPanelFrame)->Unit(benchmark::kMicrosecond);

} // namespace
