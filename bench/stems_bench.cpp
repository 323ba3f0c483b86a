// Stem separation hot spots: converting a long MP3 to the engine's WAV input (the worker does it
// before every separation) and following a child that redraws a progress bar with carriage
// returns (the installer's pip and download output goes to the 200-line log this way).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace
