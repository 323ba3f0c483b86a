// Stem separation hot spots: converting a long MP3 to the engine's WAV input (the worker does it
// before every separation), following a child that redraws a progress bar with carriage
// returns (the installer's pip and download output goes to the 200-line log this way), the
// stem player's block render and the stem-mix export.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>

#include "analysis/track.h"
#include "audio/stem_player.h"
#include "stems/stem_app_types.h"

#include "app/text.h"
#include "stems/stem_separator.h"

namespace {

struct BenchFolders {
    std::string dir;
    BenchFolders() {
        char tmpl[] = "/tmp/zol-stembench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
    }
    ~BenchFolders() { std::filesystem::remove_all(dir); }
};

BenchFolders& folders() {
    static BenchFolders f;
    return f;
}

// Target: at least 20 times real time ("x_realtime" counter).
void BM_ConvertTenMinuteMp3(benchmark::State& state) {
    const std::string mp3 = folders().dir + "/diez_minutos.mp3";
    if (!std::filesystem::exists(mp3)) {
        const std::string cmd = "sox -n -r 44100 -c 2 -C 192 '" + mp3 +
                                "' synth 600 sine 220 sine 330 tremolo 3 40 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sox could not make the MP3");
            return;
        }
    }
    const std::wstring wav = zol::utf8ToWide(folders().dir + "/entrada.wav");
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        const std::string failure = zol::convertToEngineInput(zol::utf8ToWide(mp3), wav, cancel);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertTenMinuteMp3)->Unit(benchmark::kMillisecond)->Iterations(2);

// Target: 100 000 carriage-return lines in under 1 s, the log held at 200 lines.
void BM_RunnerCarriageReturnLines(benchmark::State& state) {
    folders();
    zol::StemSeparator sep;
    for (auto _ : state) {
        const bool ok = sep.runProcess(
            {L"/bin/sh", L"-c", L"yes ' 42%|####      | 42/100' | head -n 100000 | tr '\\n' '\\r'"}, L"",
            [&sep](const std::string& line) { sep.pushLog(line); }, nullptr);
        if (!ok || sep.logLines().size() != 200) state.SkipWithError("runner or log limit failed");
    }
    state.counters["lines_per_s"] = benchmark::Counter(100000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunnerCarriageReturnLines)->Unit(benchmark::kMillisecond)->Iterations(3);

zol::TrackPtr benchStem(double seconds, uint32_t rate, double hz) {
    auto t = std::make_shared<zol::Track>();
    t->sampleRate = rate;
    t->frameCount = uint64_t(seconds * rate);
    t->samples.resize(size_t(t->frameCount) * 2);
    for (uint64_t i = 0; i < t->frameCount; ++i) {
        const float v = float(0.2 * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
        t->samples[size_t(2 * i)] = v;
        t->samples[size_t(2 * i + 1)] = -v;
    }
    return t;
}

// Target: at most 20 µs per 256-frame block with six stems playing. Arguments: engine rate, stem
// rate (a stem rate unlike the engine's takes the interpolating step).
void BM_RenderSixStemsBlock(benchmark::State& state) {
    const double engineRate = double(state.range(0));
    const uint32_t stemRate = uint32_t(state.range(1));
    std::vector<zol::TrackPtr> stems;
    zol::StemSet set;
    for (int i = 0; i < zol::kMaxStems; ++i) {
        stems.push_back(benchStem(30.0, stemRate, 110.0 * (i + 1)));
        set.stems[size_t(i)] = stems.back().get();
    }
    set.count = zol::kMaxStems;
    std::array<std::atomic<float>, zol::kMaxStems> gain{1.0f, 0.8f, 1.2f, 1.0f, 1.5f, 0.5f};
    std::array<std::atomic<bool>, zol::kMaxStems> mute{}, solo{};
    std::atomic<float> volume{0.9f};
    std::atomic<double> position{0.0};
    std::atomic<bool> playing{false};
    std::array<std::atomic<float>, zol::kMaxStems> level{};
    zol::StemPlayerFields fields{gain, mute, solo, volume, position, playing, level};
    zol::StemPlayback player;
    zol::AudioCommand c;
    c.code = zol::CmdStemAttach;
    c.stemSet = &set;
    player.command(c);
    c.code = zol::CmdStemPlay;
    player.command(c);
    for (auto _ : state) {
        player.render(zol::kStemBlock, engineRate, fields);
        if (!player.playing) {
            c.code = zol::CmdStemSeek;
            c.value = 0.0;
            player.command(c);
            c.code = zol::CmdStemPlay;
            player.command(c);
        }
        benchmark::DoNotOptimize(player.left[0]);
    }
}
BENCHMARK(BM_RenderSixStemsBlock)
    ->Args({44100, 44100})
    ->Args({48000, 48000})
    ->Args({48000, 44100})
    ->Args({44100, 48000})
    ->Unit(benchmark::kMicrosecond);

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Targets: at least 20 times real time ("x_realtime"), resident memory growth under 1 MB
// ("rss_growth_kb") for a six-stem export of six minutes. The six stems share one buffer so the
// benchmark's own data stays small; the writer reads each as a stem of its own.
void BM_ExportSixStemsSixMinutes(benchmark::State& state) {
    const zol::TrackPtr stem = benchStem(360.0, 44100, 220.0);
    const std::vector<zol::TrackPtr> stems(6, stem);
    const std::vector<float> gains = {1.0f, 0.0f, 0.7f, 1.5f, 0.3f, 1.0f};
    const std::wstring path = zol::utf8ToWide(folders().dir + "/mezcla.wav");
    zol::writeStemMixFile(stems, gains, path);  // first run: file system and code warm
    long growth = 0;
    for (auto _ : state) {
        const long before = residentKb();
        const std::string failure = zol::writeStemMixFile(stems, gains, path);
        growth = std::max(growth, residentKb() - before);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
    state.counters["x_realtime"] = benchmark::Counter(360.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["rss_growth_kb"] = double(growth);
}
BENCHMARK(BM_ExportSixStemsSixMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
