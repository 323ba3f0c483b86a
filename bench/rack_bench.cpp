// The rack's per-frame update on a whole App: an ordinary frame (pads, movement recorder
// replaying, XY release check, no autosave due) and a frame with the autosave check (the rack
// and instruments text built and compared, nothing changed). Targets: under 20 µs for the
// ordinary frame, under 0.3 ms for the autosave check.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"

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
        // A held recording replaying on deck A, whose beat clock never runs here: the step
        // looks for a beat on both decks every frame, which is its most common path.
        app->motion.frames.assign(256, zol::MotionFrame{});
        app->motion.state = zol::MotionPlaying;
    }
    ~BenchApp() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_UpdateRackOrdinaryFrame(benchmark::State& state) {
    BenchApp b;
    b.app->now = 1.0;
    b.app->updateRack();  // the first check
    for (auto _ : state) {
        b.app->now += 1e-6;  // stays far below the next check
        b.app->updateRack();
    }
}
BENCHMARK(BM_UpdateRackOrdinaryFrame)->Unit(benchmark::kMicrosecond);

void BM_UpdateRackAutosaveCheck(benchmark::State& state) {
    BenchApp b;
    for (auto _ : state) {
        b.app->rackAutosaveAt = 0.0;  // due now
        b.app->updateRack();
    }
    if (b.app->rackFileWrites != 0) state.SkipWithError("the unchanged rack was written");
}
BENCHMARK(BM_UpdateRackAutosaveCheck)->Unit(benchmark::kMicrosecond);

} // namespace
