// Controller presets: building the preset list from the embedded collection (target under
// 150 ms, once per run), one automatic choice over the whole list (target under 0.1 ms; the
// controller window calls it while it draws) and parsing the largest mapping of the collection
// (about 275 KB, target under 5 ms). The control namespace: a script's read of a deck control
// and of a stored control (targets under 150 ns, no allocation) and a write of the deck volume
// (target under 300 ns).
// Script controllers: loading a components-based mapping (target under 300 ms), one
// script-bound message (under 20 µs) and the per-frame step of "Pioneer DDJ-SX.midi.xml"
// (median under 0.5 ms, p99 under 2 ms), with allocations per iteration and the interpreter's
// memory reported.
// The controller host's frame: two components-based mappings on two ports and 64 messages a
// frame, translation and tick together (p99 under 3 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "controllers/controller_host.h"
#include "controllers/controller_preset.h"
#include "controllers/preset_list.h"
#include "controllers/script_controller.h"
#include "platform/midi_backend.h"
#include "platform/midi_fake.h"

// Every allocation of the process is counted, so a benchmark can report those of one call.
std::atomic<long> allocations{0};

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

// An App whose deck A holds a silent track, with a controller host over it and one stored
// control; the ring is emptied as the audio thread would.
struct HostRig {
    std::unique_ptr<zol::App> app;
    std::unique_ptr<zol::ControllerHost> host;
    HostRig() {
        benchDir();
        app = std::make_unique<zol::App>();
        auto t = std::make_shared<zol::Track>();
        t->sampleRate = 44100;
        t->frameCount = 441000;
        t->samples.assign(size_t(t->frameCount) * 2, 0.0f);
        t->duration = 10.0;
        app->decks[0].track = t;
        host = std::make_unique<zol::ControllerHost>(app.get());
        host->set("[Sampler1]", "pregain", 0.7);
        host->get("[Channel1]", "play");  // groups into the cache
    }
};

HostRig& hostRig() {
    static HostRig rig;
    return rig;
}

void BM_GetDeckControl(benchmark::State& state) {
    HostRig& rig = hostRig();
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load(std::memory_order_relaxed);
        // "volume" is tried after the transport keys and goes through the fader curve.
        benchmark::DoNotOptimize(rig.host->get("[Channel1]", "volume"));
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs_per_read"] = double(allocated) / double(state.iterations());
}
BENCHMARK(BM_GetDeckControl)->Unit(benchmark::kNanosecond);

void BM_GetStoredControl(benchmark::State& state) {
    HostRig& rig = hostRig();
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(rig.host->get("[Sampler1]", "pregain"));
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs_per_read"] = double(allocated) / double(state.iterations());
}
BENCHMARK(BM_GetStoredControl)->Unit(benchmark::kNanosecond);

void BM_SetDeckVolume(benchmark::State& state) {
    HostRig& rig = hostRig();
    long allocated = 0;
    double v = 0.0;
    for (auto _ : state) {
        v = v >= 1.0 ? 0.0 : v + 0.01;
        const long before = allocations.load(std::memory_order_relaxed);
        rig.host->set("[Channel1]", "volume", v);
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs_per_write"] = double(allocated) / double(state.iterations());
}
BENCHMARK(BM_SetDeckVolume)->Unit(benchmark::kNanosecond);

// The headless App and its controller host, shared by the script benchmarks.
struct ScriptBench {
    std::unique_ptr<zol::App> app;
    std::unique_ptr<zol::ControllerHost> host;
    ScriptBench() {
        benchDir();
        app = std::make_unique<zol::App>();
        host = std::make_unique<zol::ControllerHost>(app.get());
    }
};

ScriptBench& scriptBench() {
    static ScriptBench b;
    return b;
}

void reportMemory(benchmark::State& state, const zol::ScriptController& c) {
    if (!c.runtime) return;
    JSMemoryUsage m;
    JS_ComputeMemoryUsage(c.runtime, &m);
    state.counters["js_bytes"] = static_cast<double>(m.memory_used_size);
}

constexpr const char* kComponentsMapping = "Allen and Heath Xone K2.midi.xml";

void BM_LoadComponentsMapping(benchmark::State& state) {
    ScriptBench& b = scriptBench();
    long allocs = 0;
    for (auto _ : state) {
        zol::ScriptController c(b.host.get());
        const long before = allocations.load();
        const bool ok = c.load(kComponentsMapping, "Prueba", -1);
        allocs = allocations.load() - before;
        if (!ok) {
            state.SkipWithError("the mapping does not load cleanly");
            break;
        }
        state.PauseTiming();
        reportMemory(state, c);
        c.shutdown();
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(allocs);
}
BENCHMARK(BM_LoadComponentsMapping)->Unit(benchmark::kMillisecond);

// The first script-bound control change of the mapping whose function the script defines.
void BM_ScriptBoundMessage(benchmark::State& state) {
    ScriptBench& b = scriptBench();
    zol::ScriptController c(b.host.get());
    if (!c.load("Pioneer DDJ-SX.midi.xml", "Prueba", -1)) {
        state.SkipWithError("Pioneer DDJ-SX.midi.xml does not load cleanly");
        return;
    }
    const zol::PresetControl* bound = nullptr;
    for (const zol::PresetControl& pc : c.preset.controls)
        if ((pc.options & zol::ControlOption::ScriptBinding) && (pc.status & 0xF0) == 0xB0 && c.hasFunction(pc.key)) {
            bound = &pc;
            break;
        }
    if (!bound) {
        state.SkipWithError("no script-bound control change");
        return;
    }
    const long before = allocations.load();
    uint8_t value = 0;
    for (auto _ : state) {
        c.handleShortMessage(bound->status, bound->midino, value);
        value = uint8_t((value + 1) & 127);
    }
    state.counters["allocations_per_message"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["errors"] = c.errorCount;
    state.SetLabel(bound->key);
    reportMemory(state, c);
    c.shutdown();
}
BENCHMARK(BM_ScriptBoundMessage)->Unit(benchmark::kMicrosecond);

void BM_RunTimersDdjSx(benchmark::State& state) {
    ScriptBench& b = scriptBench();
    zol::ScriptController c(b.host.get());
    if (!c.load("Pioneer DDJ-SX.midi.xml", "Prueba", -1)) {
        state.SkipWithError("Pioneer DDJ-SX.midi.xml does not load cleanly");
        return;
    }
    double t = zol::scriptNow();
    std::vector<double> frameMicros;
    frameMicros.reserve(1 << 20);
    const long before = allocations.load();
    for (auto _ : state) {
        t += 1.0 / 60.0;
        const double start = zol::scriptNow();
        c.runTimers(t, 1.0f / 60.0f);
        if (frameMicros.size() < frameMicros.capacity()) frameMicros.push_back((zol::scriptNow() - start) * 1e6);
        // Keep the record of a controller without port from growing into the measurement.
        if (c.sentRecord.size() > 1000) c.sentRecord.clear();
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    std::sort(frameMicros.begin(), frameMicros.end());
    if (!frameMicros.empty()) {
        state.counters["median_us"] = frameMicros[frameMicros.size() / 2];
        state.counters["p99_us"] = frameMicros[std::min(frameMicros.size() - 1, frameMicros.size() * 99 / 100)];
    }
    state.counters["timers"] = static_cast<double>(c.timers.size());
    state.counters["watched"] = static_cast<double>(c.watched.size());
    reportMemory(state, c);
    c.shutdown();
}
BENCHMARK(BM_RunTimersDdjSx)->Unit(benchmark::kMicrosecond);

// Two ports, each with a components-based mapping; every frame 32 script-bound messages reach
// each port before translation and the host's tick run.
void BM_HostTickTwoMappings(benchmark::State& state) {
    benchDir();
    auto fake = std::make_shared<zol::platform::FakeMidi>();
    fake->inputs.push_back({"Uno", zol::platform::kMidiTechPort, false});
    fake->inputs.push_back({"Dos", zol::platform::kMidiTechPort, false});
    fake->outputs.push_back({"Uno", zol::platform::kMidiTechPort, false});
    fake->outputs.push_back({"Dos", zol::platform::kMidiTechPort, false});
    auto app = std::make_unique<zol::App>();
    app->midi.backend = zol::platform::makeFakeMidiBackend(fake);
    app->midi.mappings["Uno"] = kComponentsMapping;
    app->midi.mappings["Dos"] = "Pioneer-DDJ-FLX4.midi.xml";
    app->midi.openDevices();
    auto host = std::make_unique<zol::ControllerHost>(app.get());
    host->openControllers(false);
    if (host->controllers.size() != 2 || !host->controllers[0]->ready || !host->controllers[1]->ready) {
        state.SkipWithError("the two mappings do not both start");
        return;
    }
    // The script-bound controls of each port, played in turn.
    std::vector<zol::MidiEvent> inputs[2];
    for (int p = 0; p < 2; ++p) {
        for (const zol::PresetControl& pc : host->controllers[size_t(p)]->preset.controls) {
            if (!(pc.options & zol::ControlOption::ScriptBinding) || pc.status == 0xF0) continue;
            zol::MidiEvent e;
            e.port = p;
            e.status = pc.status;
            e.data1 = pc.midino;
            inputs[p].push_back(e);
        }
        if (inputs[p].empty()) {
            state.SkipWithError("a mapping without script-bound inputs");
            return;
        }
    }
    std::vector<double> frameMicros;
    frameMicros.reserve(1 << 20);
    size_t next = 0;
    uint8_t value = 0;
    for (auto _ : state) {
        for (int m = 0; m < 64; ++m) {
            std::vector<zol::MidiEvent>& list = inputs[m & 1];
            zol::MidiEvent e = list[(next + size_t(m / 2)) % list.size()];
            e.data2 = value;
            value = uint8_t((value + 37) & 127);
            app->midi.pushEvent(e);
        }
        next += 32;
        const double start = zol::scriptNow();
        app->midi.takeCommands();
        host->tick();
        if (frameMicros.size() < frameMicros.capacity()) frameMicros.push_back((zol::scriptNow() - start) * 1e6);
        if (fake->sent.size() > 100000) fake->sent.clear();
    }
    std::sort(frameMicros.begin(), frameMicros.end());
    if (!frameMicros.empty()) {
        state.counters["median_us"] = frameMicros[frameMicros.size() / 2];
        state.counters["p99_us"] = frameMicros[std::min(frameMicros.size() - 1, frameMicros.size() * 99 / 100)];
    }
    state.counters["errors"] = host->controllers[0]->errorCount + host->controllers[1]->errorCount;
    host.reset();
}
BENCHMARK(BM_HostTickTwoMappings)->Unit(benchmark::kMicrosecond);

} // namespace
