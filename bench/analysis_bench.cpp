// Cost of loading one track: decoding, waveform overview, tempo with beat phase, and key, on a
// generated 5-minute stereo 44.1 kHz track, one core. Each benchmark reports "x_realtime" (track
// seconds analysed per second of wall time) and the process's peak resident memory "peak_MB".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/beat_phase.h"
#include "analysis/key_detect.h"
#include "analysis/tempo_detect.h"
#include "analysis/track_decoder.h"
#include "analysis/waveform.h"
#include "audio/wav_writer.h"
#include "tests/analysis/detect/music_gen.h"

namespace {

// Length of the generated song and also the numerator of x_realtime, so both change together. At
// kRate it makes 13,230,000 frames.
constexpr double kSeconds = 300.0;
constexpr uint32_t kRate = 44100;

// Owns the samples and the temporary WAV file; the destructor deletes the file and ignores a
// failure to do so.
struct Material {
    std::vector<float> samples;  // interleaved stereo
    std::filesystem::path wav;
    ~Material() {
        std::error_code ec;
        std::filesystem::remove(wav, ec);
    }
};

// Builds the song on the first call and returns the same one afterwards. The static pointer
// destroys it at program exit, which also removes the file.
const Material& material() {
    static std::unique_ptr<Material> m = [] {
        auto mat = std::make_unique<Material>();
        zol::testgen::Song song;
        // Lies inside the 70 to 180 range given to detectTempo, and must match the tempo passed in
        // BM_BeatForKnownTempo.
        song.bpm = 126.0;
        song.seconds = kSeconds;
        song.sampleRate = kRate;
        song.key = 17;
        song.swing = 0.1;
        song.introBars = 8;
        song.firstDownbeat = 0.41;
        mat->samples = zol::testgen::renderSong(song);
        mat->wav = std::filesystem::temp_directory_path() / "zol_analysis_bench.wav";
        const size_t frames = mat->samples.size() / 2;
        std::vector<float> left(frames), right(frames);
        // writeWavFile takes planar buffers, so the interleaved song is split first.
        for (size_t i = 0; i < frames; ++i) {
            left[i] = mat->samples[2 * i];
            right[i] = mat->samples[2 * i + 1];
        }
        std::string error;
        // A failed write is only reported: the samples stay usable for the benchmarks that work
        // from memory, while those that decode have no complete file to read.
        if (!zol::writeWavFile(mat->wav.wstring(), left.data(), right.data(), frames, kRate, error))
            std::fprintf(stderr, "no bench file: %s\n", error.c_str());
        return mat;
    }();
    return *m;
}

// Peak resident set of the process in MB, from the kernel's process status text.
double peakMegabytes() {
    // The VmHWM line gives the peak in kB, so "VmHWM: 204800 kB" returns 200. Where the file or
    // the line does not exist the result is 0. The peak belongs to the whole process, so it
    // includes the generated song and benchmarks run earlier; run one alone through the benchmark
    // filter to see its own.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Called after the timing loop, so that the peak covers the measured work. The rate multiplies
// kSeconds by the iterations and divides by the elapsed time: 1.5 s per iteration gives 200.
void report(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peakMegabytes();
}

const float* data() { return material().samples.data(); }
// Two interleaved samples make one frame.
uint64_t frames() { return material().samples.size() / 2; }

void BM_Decode(benchmark::State& state) {
    // Fetched before the loop, so generating the song on first use is not timed here.
    const std::wstring path = material().wav.wstring();
    for (auto _ : state) {
        std::string error;
        zol::TrackPtr t = zol::decodeTrackFile(path, error, nullptr, nullptr);
        if (!t) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t);
    }
    report(state);
}

void BM_Waveform(benchmark::State& state) {
    // Kept outside the loop, so storage the vector has already grown can serve the next iteration.
    std::vector<zol::WaveformCell> cells;
    float peak = 0.0f;
    for (auto _ : state) {
        zol::computeWaveformOverview(data(), frames(), kRate, cells, peak);
        benchmark::DoNotOptimize(cells.data());
    }
    report(state);
}

void BM_TempoAndBeat(benchmark::State& state) {
    for (auto _ : state) {
        zol::BeatInfo info = zol::detectTempo(data(), frames(), kRate, 70.0, 180.0, nullptr);
        benchmark::DoNotOptimize(info);
    }
    report(state);
}

void BM_BeatForKnownTempo(benchmark::State& state) {
    for (auto _ : state) {
        // Takes the song's own tempo instead of a range to search, so comparing it with
        // BM_TempoAndBeat shows the cost of finding the tempo.
        zol::BeatInfo info = zol::beatInfoForTempo(data(), frames(), kRate, 126.0, nullptr);
        benchmark::DoNotOptimize(info);
    }
    report(state);
}

void BM_Key(benchmark::State& state) {
    // Key detection takes a tempo and first beat; finding them once before the loop leaves only
    // detectKey in the timing.
    const zol::BeatInfo grid = zol::detectTempo(data(), frames(), kRate, 70.0, 180.0, nullptr);
    for (auto _ : state) {
        zol::KeyEstimate k = zol::detectKey(data(), frames(), kRate, nullptr, grid.bpm, grid.firstBeat);
        benchmark::DoNotOptimize(k);
    }
    report(state);
}

// What the loader runs after decoding a track that arrives with nothing known.
void BM_AnalysisAfterDecoding(benchmark::State& state) {
    std::vector<zol::WaveformCell> cells;
    float peak = 0.0f;
    for (auto _ : state) {
        zol::computeWaveformOverview(data(), frames(), kRate, cells, peak);
        // Tempo comes before key because detectKey uses its bpm and first beat.
        zol::BeatInfo info = zol::detectTempo(data(), frames(), kRate, 70.0, 180.0, nullptr);
        zol::KeyEstimate k = zol::detectKey(data(), frames(), kRate, nullptr, info.bpm, info.firstBeat);
        benchmark::DoNotOptimize(info);
        benchmark::DoNotOptimize(k);
    }
    report(state);
}

// Works on the decoded track's own samples, frame count and rate rather than the generated ones,
// and stores the overview in that track. Each iteration decodes a new track and releases it at the
// end of the loop body, so that release is timed too.
void BM_DecodeAndAnalysis(benchmark::State& state) {
    const std::wstring path = material().wav.wstring();
    for (auto _ : state) {
        std::string error;
        zol::TrackPtr t = zol::decodeTrackFile(path, error, nullptr, nullptr);
        // Leaves the loop before the null track is dereferenced below.
        if (!t) {
            state.SkipWithError(error.c_str());
            break;
        }
        zol::computeWaveformOverview(t->samples.data(), t->frameCount, t->sampleRate, t->waveform,
                                     t->waveformScale);
        zol::BeatInfo info =
            zol::detectTempo(t->samples.data(), t->frameCount, t->sampleRate, 70.0, 180.0, nullptr);
        zol::KeyEstimate k = zol::detectKey(t->samples.data(), t->frameCount, t->sampleRate, nullptr,
                                            info.bpm, info.firstBeat);
        benchmark::DoNotOptimize(info);
        benchmark::DoNotOptimize(k);
    }
    report(state);
}

// UseRealTime bases the rates on wall time, as x_realtime requires.
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Waveform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TempoAndBeat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeatForKnownTempo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Key)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisAfterDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
