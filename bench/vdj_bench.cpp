// VirtualDJ import at scale: reading generated databases of 10 000, 100 000 and 500 000 songs
// (throughput, and memory growth per byte of file), a grid look-up inside the 30-s window, and
// the longest wait for the library's mutex while 50 000 songs merge into 50 000 tracks.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "library/library.h"
#include "platform/utf8.h"
#include "vdj/vdj_import.h"
#include "vdj/vdj_lookup.h"
#include "vdj/vdj_reader.h"

namespace {

struct BenchDir {
    std::string dir;
    BenchDir() {
        char tmpl[] = "/tmp/zol-vdjbench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
    }
    ~BenchDir() { std::filesystem::remove_all(dir); }
};

BenchDir& benchDir() {
    static BenchDir d;
    return d;
}

std::wstring songPath(int i) {
    return L"/home/dj/Música/carpeta" + std::to_wstring(i % 300) + L"/pista" + std::to_wstring(i) + L".mp3";
}

// A database as VirtualDJ writes it: tags, scan, a grid marker and three cues per song.
std::wstring database(int songs) {
    static std::map<int, std::wstring> made;
    if (auto it = made.find(songs); it != made.end()) return it->second;
    const std::string path = benchDir().dir + "/db" + std::to_string(songs) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.2\">\n", f);
    for (int i = 0; i < songs; ++i) {
        std::fprintf(f,
                     " <Song FilePath=\"%s\" FileSize=\"%d\">\n"
                     "  <Tags Author=\"DJ Noche &amp; Luna\" Title=\"Tema %d\" Genre=\"Tech House\" Bpm=\"0.4687\" "
                     "Key=\"Am\" Flag=\"1\" />\n"
                     "  <Infos SongLength=\"301.2\" FirstSeen=\"1700000000\" Bitrate=\"320\" />\n"
                     "  <Scan Version=\"801\" Bpm=\"0.468750\" AltBpm=\"0.9375\" Volume=\"1.1\" Key=\"Am\" Flag=\"32768\" />\n"
                     "  <Poi Pos=\"0.251\" Type=\"beatgrid\" />\n"
                     "  <Poi Name=\"Cue 1\" Pos=\"12.5\" Num=\"1\" Type=\"cue\" />\n"
                     "  <Poi Name=\"Drop\" Pos=\"64.1\" Num=\"2\" Type=\"cue\" />\n"
                     "  <Poi Pos=\"128.0\" Num=\"3\" Type=\"cue\" />\n"
                     " </Song>\n",
                     zol::platform::utf32ToUtf8(songPath(i)).c_str(), 9000000 + i, i);
    }
    std::fputs("</VirtualDJ_Database>\n", f);
    std::fclose(f);
    made[songs] = zol::platform::pathFromNative(path);
    return made[songs];
}

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ReadDatabase(benchmark::State& state) {
    const std::wstring path = database(int(state.range(0)));
    const auto bytes = std::filesystem::file_size(zol::platform::utf32ToUtf8(path));
    const long before = maxRssKb();
    std::vector<zol::VdjSong> songs;
    std::string error;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zol::parseVdjDatabase(path, songs, error, nullptr));
    }
    // Sizes run in ascending order, so each read's peak shows as growth of the process peak.
    state.counters["peak_growth_per_file_byte"] = double(maxRssKb() - before) * 1024.0 / double(bytes);
    state.counters["songs"] = double(songs.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// The warm-up run pays the first touch of the memory the read allocates (page faults), which a
// DJ's one import per session pays too; the timed runs measure the scan itself.
BENCHMARK(BM_ReadDatabase)->Arg(10000)->Arg(100000)->Arg(500000)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_LookupInWindow(benchmark::State& state) {
    zol::VdjLookup lookup;
    const std::wstring path = database(100000);
    lookup.clock = [] { return uint64_t(1000); };
    lookup.finder = [path] { return std::vector<zol::VdjDatabase>{{path, L""}}; };
    zol::VdjSong song;
    lookup.lookup(songPath(0), song);  // the first check reads the database
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup.lookup(songPath(i), song));
        i = (i + 7919) % 100000;
    }
}
BENCHMARK(BM_LookupInWindow)->Unit(benchmark::kMicrosecond);

void BM_MergeMutexHold(benchmark::State& state) {
    constexpr int kTracks = 50000;
    const std::wstring path = database(kTracks);
    double worstMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        zol::Library lib;
        {
            std::lock_guard<std::recursive_mutex> lock(lib.mutex);
            for (int i = 0; i < kTracks; ++i) {
                zol::LibraryTrack t;
                t.path = songPath(i);
                lib.upsertTrack(std::move(t));
            }
        }
        std::atomic<bool> done{false};
        std::thread probe([&] {
            while (!done.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                { std::lock_guard<std::recursive_mutex> lock(lib.mutex); }
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (ms > worstMs) worstMs = ms;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::atomic<float> progress{0.0f};
        std::atomic<bool> cancel{false};
        zol::VdjImportOptions o;
        o.playlists = false;
        state.ResumeTiming();
        benchmark::DoNotOptimize(zol::importVdjDatabase(lib, path, o, progress, cancel));
        state.PauseTiming();
        done.store(true);
        probe.join();
        state.ResumeTiming();
    }
    state.counters["max_mutex_wait_ms"] = worstMs;
}
BENCHMARK(BM_MergeMutexHold)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
