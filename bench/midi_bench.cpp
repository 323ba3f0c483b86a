// MIDI translation: one frame's worth of a flooded queue (4,096 events) through the 46 bindings
// of the built-in DDJ-WeGO preset. Target: under 1 ms, with the result list the only allocation.
// The App's per-frame dispatch: a frame without input under 10 µs with no allocation, and a frame
// carrying 4,096 commands under 2 ms.
// The controller window: one frame on the catalogue tab and one on the assignments tab (with the
// WeGO bindings) under 1 ms each, also with the port card of a running mapping.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "app/app.h"
#include "audio/command_ring.h"
#include "midi/controller_window.h"
#include "midi/midi_manager.h"
#include "midi/midi_mapping_file.h"
#include "platform/midi_fake.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/theme.h"

// Every allocation of the process is counted, so the benchmark can report those of one call.
std::atomic<long> allocations{0};

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct BenchDir {
    std::string dir;
    BenchDir() {
        char tmpl[] = "/tmp/zol-midibench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
    }
    ~BenchDir() { std::filesystem::remove_all(dir); }
};

// A mixture a controller sends while both jogs spin and faders move: jog ticks, 14-bit pairs,
// buttons and messages no binding takes.
zol::MidiEvent eventAt(int i) {
    zol::MidiEvent e;
    e.port = 0;
    const int ch = i & 1;
    switch (i % 6) {
    case 0: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x21; e.data2 = 65; break;          // jog
    case 1: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x13; e.data2 = i % 128; break;    // volume MSB
    case 2: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x33; e.data2 = i % 128; break;    // volume LSB
    case 3: e.status = static_cast<uint8_t>(0x90 | ch); e.data1 = 0x0B; e.data2 = (i & 2) ? 127 : 0; break;  // play
    case 4: e.status = 0xB6; e.data1 = 0x1F; e.data2 = i % 128; break;                                 // crossfader
    default: e.status = static_cast<uint8_t>(0x90 | ch); e.data1 = 0x70; e.data2 = 1; break;           // unbound
    }
    return e;
}

void BM_TakeCommandsWeGo(benchmark::State& state) {
    static BenchDir dir;
    zol::MidiManager midi(zol::platform::makeNullMidiBackend());
    midi.bindings = zol::weGoPresetBindings();
    std::vector<zol::MidiEvent> events;
    for (int i = 0; i < static_cast<int>(zol::kMidiQueueLimit); ++i) events.push_back(eventAt(i));
    size_t commands = 0;
    long allocated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const zol::MidiEvent& e : events) midi.pushEvent(e);
        const long before = allocations.load();
        state.ResumeTiming();
        const std::vector<zol::MidiCommand> out = midi.takeCommands();
        state.PauseTiming();
        allocated = allocations.load() - before;
        commands = out.size();
        benchmark::DoNotOptimize(out.data());
        state.ResumeTiming();
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["allocs_per_call"] = static_cast<double>(allocated);  // 1: the result list
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_TakeCommandsWeGo)->Unit(benchmark::kMicrosecond);

// A stereo track of silence for the UI side of a deck (the engine never renders it here).
std::shared_ptr<zol::Track> silentTrack() {
    auto t = std::make_shared<zol::Track>();
    t->sampleRate = 44100;
    t->frameCount = 44100 * 10;
    t->samples.assign(size_t(t->frameCount) * 2, 0.0f);
    t->duration = 10.0;
    return t;
}

// An App with the WeGO bindings on a fake port, both decks holding a track.
struct DispatchRig {
    std::shared_ptr<zol::platform::FakeMidi> fake = std::make_shared<zol::platform::FakeMidi>();
    std::unique_ptr<zol::App> app;
    explicit DispatchRig(bool withPort) {
        static BenchDir dir;
        app = std::make_unique<zol::App>();
        if (withPort) {
            fake->inputs.push_back({"DDJ-WeGO", zol::platform::kMidiTechPort, false});
            fake->outputs.push_back({"DDJ-WeGO", zol::platform::kMidiTechPort, false});
            app->midi.backend = zol::platform::makeFakeMidiBackend(fake);
        } else {
            app->midi.backend = zol::platform::makeNullMidiBackend();
        }
        app->midi.bindings = zol::weGoPresetBindings();
        app->midi.openDevices();
        app->decks[0].track = silentTrack();
        app->decks[1].track = silentTrack();
        app->frameStep = 1.0f / 60.0f;
        app->pollMidi();  // the first frame's port check and LEDs
    }
    void drainRing() {
        zol::AudioCommand c;
        while (app->engine.commands.take(c)) {
        }
    }
};

void BM_PollMidiIdle(benchmark::State& state) {
    DispatchRig rig(state.range(0) != 0);
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        rig.app->pollMidi();
        allocated += allocations.load() - before;
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PollMidiIdle)->Arg(0)->Arg(1)->ArgName("port")->Unit(benchmark::kMicrosecond);

// Every event becomes one command: jogs of both decks, 14-bit faders, crossfader, EQ, play and cue.
zol::MidiEvent commandEventAt(int i) {
    zol::MidiEvent e;
    const int ch = i & 1;
    switch (i % 8) {
    case 0: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x21; e.data2 = 66; break;           // jog
    case 1: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x13; e.data2 = i % 128; break;     // volume MSB
    case 2: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x33; e.data2 = i % 128; break;     // volume LSB
    case 3: e.status = 0xB6; e.data1 = 0x1F; e.data2 = i % 128; break;                                  // crossfader
    case 4: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x07; e.data2 = i % 128; break;     // EQ high
    case 5: e.status = static_cast<uint8_t>(0x90 | ch); e.data1 = 0x0B; e.data2 = (i & 2) ? 127 : 0; break;  // play
    case 6: e.status = static_cast<uint8_t>(0x90 | ch); e.data1 = 0x0C; e.data2 = (i & 2) ? 127 : 0; break;  // cue
    default: e.status = static_cast<uint8_t>(0xB0 | ch); e.data1 = 0x00; e.data2 = i % 128; break;    // pitch
    }
    return e;
}

void BM_PollMidiFlood(benchmark::State& state) {
    DispatchRig rig(true);
    std::vector<zol::MidiEvent> events;
    for (int i = 0; i < static_cast<int>(zol::kMidiQueueLimit); ++i) events.push_back(commandEventAt(i));
    for (auto _ : state) {
        state.PauseTiming();
        rig.drainRing();
        for (const zol::MidiEvent& e : events) rig.app->midi.pushEvent(e);
        rig.app->now += 1.0 / 60.0;
        state.ResumeTiming();
        rig.app->pollMidi();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_PollMidiFlood)->Unit(benchmark::kMicrosecond);

// One frame of the open controller window on tab 0 (catalogue) or tab 2 (assignments), without
// or with the controller host (then the WeGO port's card with its mapping combo is drawn too).
void BM_ControllerWindowFrame(benchmark::State& state) {
    DispatchRig rig(true);
    if (state.range(1) != 0) {
        rig.app->controllers = std::make_unique<zol::ControllerHost>(rig.app.get());
        rig.app->controllers->openControllers(false);
    }
    zol::test::ImGuiHarness h;
    zol::ui::applyTheme(zol::ui::kDefaultTheme);
    rig.app->showControllerWindow = true;
    rig.app->controllerWindowView->tabRequest = static_cast<int32_t>(state.range(0));
    const auto body = [&] { rig.app->drawControllerWindow(); };
    for (int i = 0; i < 3; ++i) h.rawFrame(body);  // layout settles, the catalogue is built
    for (auto _ : state) h.rawFrame(body);
    state.counters["vertices"] = h.lastVertexCount();
    rig.app->controllers.reset();
}
BENCHMARK(BM_ControllerWindowFrame)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->ArgNames({"tab", "host"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
