// Accuracy run over a set of audio files: decodes each file, detects its tempo, grid and key the
// way the library's analysis does (tempo range 70-180), and prints one CSV row per file:
//   file,bpm,key,seconds_of_cpu,first_beat,first_downbeat
// file is the file's name without folders; key is a Camelot code; seconds_of_cpu counts the
// analysis only, not the decoding. Main thread only; not run by the tests.
//
//   analysis_corpus [--no-header] FILE...
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "analysis/key_detect.h"
#include "analysis/key_notation.h"
#include "analysis/tempo_detect.h"
#include "analysis/track_decoder.h"

namespace {

constexpr double kMinBpm = 70.0;  // the settings' default tempo range
constexpr double kMaxBpm = 180.0;

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

} // namespace

int main(int argc, char** argv) {
    bool header = true;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--no-header") == 0) {
        header = false;
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "uso: analysis_corpus [--no-header] ARCHIVO...\n");
        return 2;
    }
    if (header) std::printf("file,bpm,key,seconds_of_cpu,first_beat,first_downbeat\n");
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        const std::string name = path.filename().string();
        std::string error;
        zol::TrackPtr t = zol::decodeTrackFile(path.wstring(), error, nullptr, nullptr);
        if (!t) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            std::printf("%s,,,,,\n", name.c_str());
            ++failures;
            continue;
        }
        const double start = cpuSeconds();
        const zol::BeatInfo beat = zol::detectTempo(t->samples.data(), t->frameCount, t->sampleRate,
                                                    kMinBpm, kMaxBpm, nullptr);
        const zol::KeyEstimate key = zol::detectKey(t->samples.data(), t->frameCount, t->sampleRate,
                                                    nullptr, beat.bpm, beat.firstBeat);
        const double cpu = cpuSeconds() - start;
        const std::string keyText = key.key >= 0 ? zol::camelotCode(key.key) : "";
        if (beat.bpm > 0.0)
            std::printf("%s,%.3f,%s,%.4f,%.4f,%.4f\n", name.c_str(), beat.bpm, keyText.c_str(), cpu,
                        beat.firstBeat, beat.firstBeat);
        else
            std::printf("%s,,%s,%.4f,,\n", name.c_str(), keyText.c_str(), cpu);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
