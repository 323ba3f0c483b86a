// Controller presets: building the preset list from the embedded collection (target under
// 150 ms, once per run), one automatic choice over the whole list (target under 0.1 ms; the
// controller window calls it while it draws) and parsing the largest mapping of the collection
// (about 275 KB, target under 5 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controllers/controller_preset.h"
#include "controllers/preset_list.h"

namespace {

// An empty data folder, so that only the embedded collection is read.
struct BenchDir {
    std::string dir;
    BenchDir() {
        char tmpl[] = "/tmp/zol-presetbench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
        unsetenv("ZOL_MANDOS_DIR");
    }
    ~BenchDir() { std::filesystem::remove_all(dir); }
};

BenchDir& benchDir() {
    static BenchDir d;
    return d;
}

void BM_BuildPresetList(benchmark::State& state) {
    benchDir();
    size_t entries = 0;
    for (auto _ : state) {
        std::vector<zol::PresetInfo> list = zol::buildPresetList();
        entries = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_BuildPresetList)->Unit(benchmark::kMillisecond);

void BM_FindPresetForDevice(benchmark::State& state) {
    benchDir();
    const std::vector<zol::PresetInfo>& list = zol::presetList();
    int score = 0;
    for (auto _ : state) {
        std::string chosen = zol::findPresetForDevice("DDJ-FLX4", &score);
        benchmark::DoNotOptimize(chosen.data());
    }
    state.counters["entries"] = static_cast<double>(list.size());
    state.counters["score"] = score;
}
BENCHMARK(BM_FindPresetForDevice)->Unit(benchmark::kMicrosecond);

void BM_ParseLargestMapping(benchmark::State& state) {
    benchDir();
    size_t controls = 0;
    for (auto _ : state) {
        zol::ControllerPreset preset;
        if (!zol::ControllerPreset::parse("Pioneer DDJ-SX.midi.xml", preset)) {
            state.SkipWithError("Pioneer DDJ-SX.midi.xml does not parse");
            break;
        }
        controls = preset.controls.size();
        benchmark::DoNotOptimize(preset.controls.data());
    }
    state.counters["controls"] = static_cast<double>(controls);
}
BENCHMARK(BM_ParseLargestMapping)->Unit(benchmark::kMillisecond);

} // namespace
