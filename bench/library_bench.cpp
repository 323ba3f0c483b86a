// Library at scale: generated records (50 000, and 100 000 and 200 000 for the cases that grow
// with the library); search per keystroke, save after one edit, load, a scan of 2 000 added files,
// and statistics.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "library/library.h"

namespace {

constexpr int kRecords = 50000;

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A temporary folder; while `use()` holds, the library's data folder.
struct BenchData {
    std::string dir;
    BenchData() {
        char tmpl[] = "/tmp/zol-libbench-XXXXXX";
        dir = mkdtemp(tmpl);
        use();
    }
    ~BenchData() { std::filesystem::remove_all(dir); }
    void use() const { setenv("ZOL_DATA_DIR", dir.c_str(), 1); }
};

BenchData& benchData() {
    static BenchData d;
    return d;
}

const char* const kWords[] = {"noche", "techno", "house", "deep", "luna", "fuego", "ritmo", "bajo",
                              "mar", "sol", "Ángel", "camino", "verano", "club", "drop", "mix"};

void fill(zol::Library& lib, int records = kRecords) {
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    lib.tracks.clear();
    lib.pathIndex.clear();
    uint32_t rng = 7;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (int i = 0; i < records; ++i) {
        zol::LibraryTrack t;
        t.path = L"/home/dj/Música/carpeta" + std::to_wstring(i % 300) + L"/pista" + std::to_wstring(i) + L".mp3";
        t.title = std::string(kWords[next() % 16]) + " " + kWords[next() % 16] + " " + std::to_string(i);
        t.artist = std::string("DJ ") + kWords[next() % 16];
        t.fileName = "pista" + std::to_string(i) + ".mp3";
        t.genre = i % 3 ? "Tech House" : "Deep House";
        t.bpm = 110 + (next() % 400) / 10.0;
        t.analyzed = true;
        t.analysisVersion = 6;
        t.key = int32_t(next() % 24);
        t.keyAnalyzed = true;
        t.keySource = 2;
        t.duration = 240 + next() % 200;
        t.hotCues[0] = 12.5;
        t.playCount = int32_t(next() % 20);
        t.size = 8000000 + next();
        t.mtime = 133000000000000000LL + next();
        t.refreshSearchText();
        lib.upsertTrack(std::move(t));
    }
    lib.playlists = {zol::Playlist{"Sesión", {}}};
    for (int i = 0; i < 500 && i * 7 < records; ++i) lib.playlists[0].paths.push_back(lib.tracks[size_t(i) * 7].path);
    lib.markChanged();
}

// One library per size, each with its data folder (saved once when made).
struct SizedLibrary {
    BenchData data;
    std::unique_ptr<zol::Library> lib;
};

SizedLibrary& sized(int records) {
    static std::map<int, std::unique_ptr<SizedLibrary>> made;
    std::unique_ptr<SizedLibrary>& s = made[records];
    if (!s) {
        s = std::make_unique<SizedLibrary>();
        s->lib = std::make_unique<zol::Library>();
        fill(*s->lib, records);
        s->lib->save();
        // The day's copy of the database is taken by the day's first save into an existing
        // file: here, before any case is timed.
        s->lib->setRating(s->lib->tracks[0].path, 1);
        s->lib->save();
    }
    s->data.use();
    return *s;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {50000, 100000, 200000}) b->Arg(n);
}

zol::Library& library() {
    static std::unique_ptr<zol::Library> lib = [] {
        benchData();
        auto l = std::make_unique<zol::Library>();
        fill(*l);
        return l;
    }();
    benchData().use();
    return *lib;
}

// Words typed one character at a time; thread CPU time per keystroke.
void BM_SearchPerKeystroke(benchmark::State& state) {
    zol::Library& lib = *sized(int(state.range(0))).lib;
    const std::string query = "dj luna tech";
    size_t n = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        lib.search("", -1);  // the search box emptied before the next query
        const double t0 = threadSeconds();
        for (size_t len = 1; len <= query.size(); ++len) n += lib.search(query.substr(0, len), -1).size();
        cpu += threadSeconds() - t0;
    }
    benchmark::DoNotOptimize(n);
    state.counters["per_keystroke_ms"] = 1000.0 * cpu / (double(state.iterations()) * double(query.size()));
}
BENCHMARK(BM_SearchPerKeystroke)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The save that follows a change of one record (its rating).
void BM_SaveAfterOneEdit(benchmark::State& state) {
    zol::Library& lib = *sized(int(state.range(0))).lib;
    int32_t stars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::wstring path = lib.tracks[size_t(stars) * 31].path;
        lib.setRating(path, 1 + stars % 5);
        ++stars;
        state.ResumeTiming();
        lib.save();
    }
}
BENCHMARK(BM_SaveAfterOneEdit)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(5);


// What the UI thread pays in the frame of a periodic save: the snapshot only.
void BM_SaveInBackgroundUiPart(benchmark::State& state) {
    zol::Library& lib = library();
    for (auto _ : state) {
        lib.markChanged();
        lib.saveInBackground();
        state.PauseTiming();
        lib.waitForBackgroundSave();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveInBackgroundUiPart)->Unit(benchmark::kMillisecond)->Iterations(12);

// The same after a change of one record: the snapshot holds that record only.
void BM_SaveInBackgroundUiPartAfterOneEdit(benchmark::State& state) {
    zol::Library& lib = *sized(int(state.range(0))).lib;
    int32_t stars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.setRating(lib.tracks[size_t(stars) * 17].path, 1 + stars % 5);
        ++stars;
        state.ResumeTiming();
        lib.saveInBackground();
        state.PauseTiming();
        lib.waitForBackgroundSave();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveInBackgroundUiPartAfterOneEdit)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_Load(benchmark::State& state) {
    sized(int(state.range(0)));
    zol::Library other;
    for (auto _ : state) other.load();
    benchmark::DoNotOptimize(other.tracks.size());
}
BENCHMARK(BM_Load)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each iteration times the scan of a newly added folder; the folder goes away again, untimed.
void timeScansOf(benchmark::State& state, zol::Library& lib, const std::wstring& root) {
    for (auto _ : state) {
        lib.addFolder(root);
        while (lib.scanning.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.PauseTiming();
        {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            for (size_t r = 0; r < lib.roots.size(); ++r)
                if (lib.roots[r] == root) {
                    lib.removeFolder(r);
                    break;
                }
        }
        lib.save();
        state.ResumeTiming();
    }
}

// 2 000 new files in a folder added to a library of range(0) records (0: an empty library), up
// to the end of the scan's closing reconcile and save; the folder and its records are taken out
// again between iterations.
void BM_ScanOf2000AddedFiles(benchmark::State& state) {
    const int records = int(state.range(0));
    static BenchData emptyData;
    static zol::Library empty;
    zol::Library& lib = records ? *sized(records).lib : empty;
    if (!records) emptyData.use();
    const std::filesystem::path folder = std::filesystem::path(benchData().dir) / "nuevas";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 2000; ++i) {
        std::ofstream f(folder / ("nueva" + std::to_string(i) + ".mp3"), std::ios::binary);
        f << std::string(256, char(i));
    }
    const std::wstring root = folder.wstring();
    timeScansOf(state, lib, root);
    std::filesystem::remove_all(folder);
    state.counters["records"] = double(records);
}
BENCHMARK(BM_ScanOf2000AddedFiles)->Arg(0)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole library written into a new file (a first save, a rebuilt database), for sizes from
// 10 000 to 200 000 records: it grows with the records, not faster.
void BM_WholeSave(benchmark::State& state) {
    BenchData data;
    zol::Library lib;
    fill(lib, int(state.range(0)));
    const std::wstring file = zol::Library::databasePath();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(std::filesystem::path(file));
        lib.markChanged();
        state.ResumeTiming();
        lib.save();
    }
    state.counters["records"] = double(state.range(0));
}
BENCHMARK(BM_WholeSave)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A scan's cost by the shape of the folders: range(0) new files in one flat folder (a
// "Descargas" folder) against the same count spread over folders of 100. A scan lists each
// folder once, so both grow alike with the files.
void scanShape(benchmark::State& state, int files, int perFolder) {
    static BenchData data;
    data.use();
    zol::Library lib;
    const std::filesystem::path top = std::filesystem::path(data.dir) / ("forma" + std::to_string(files) + "_" + std::to_string(perFolder));
    for (int i = 0; i < files; ++i) {
        const std::filesystem::path folder = perFolder >= files ? top : top / ("carpeta" + std::to_string(i / perFolder));
        std::filesystem::create_directories(folder);
        std::ofstream f(folder / ("nueva" + std::to_string(i) + ".mp3"), std::ios::binary);
        f << std::string(256, char(i));
    }
    const std::wstring root = top.wstring();
    timeScansOf(state, lib, root);
    std::filesystem::remove_all(top);
    state.counters["files"] = double(files);
}
void BM_ScanFlatFolder(benchmark::State& state) { scanShape(state, int(state.range(0)), int(state.range(0))); }
BENCHMARK(BM_ScanFlatFolder)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
void BM_ScanFoldersOf100(benchmark::State& state) { scanShape(state, int(state.range(0)), 100); }
BENCHMARK(BM_ScanFoldersOf100)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The library's search index after one record's title changed (what the analysis worker, a
// rating or a rename do between two keystrokes): the next search brings the index up to date
// with the one record instead of building it again.
void BM_SearchAfterOneEdit(benchmark::State& state) {
    zol::Library& lib = *sized(int(state.range(0))).lib;
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    lib.search("noche", -1);
    size_t k = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        zol::LibraryTrack& t = lib.tracks[(k++ * 7919) % lib.tracks.size()];
        t.title += "x";
        t.refreshSearchText();
        lib.markChanged(t.path);
        const double t0 = threadSeconds();
        benchmark::DoNotOptimize(lib.search("noche", -1));
        cpu += threadSeconds() - t0;
    }
    state.counters["thread_ms"] = benchmark::Counter(cpu * 1e3 / double(state.iterations()));
}
BENCHMARK(BM_SearchAfterOneEdit)->Apply(sizes)->Unit(benchmark::kMillisecond);

// What the UI thread pays when it queues the background analysis of a large library that has
// not been analysed yet (the frame after a big folder was added): target under 30 ms.
void BM_QueueAnalysisOfUnanalysed(benchmark::State& state) {
    // The paths name no files: the worker drops each one at once and never holds the queue.
    static std::unique_ptr<zol::Library> lib = [] {
        benchData();
        auto l = std::make_unique<zol::Library>();
        fill(*l);
        std::lock_guard<std::recursive_mutex> lk(l->mutex);
        for (zol::LibraryTrack& t : l->tracks) {
            t.analyzed = false;
            t.keyAnalyzed = false;
        }
        return l;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        lib->clearAnalysisQueue();
        state.ResumeTiming();
        lib->queueAnalysis(70.0, 180.0);
    }
    lib->clearAnalysisQueue();
    state.counters["tracks"] = double(kRecords);
}
BENCHMARK(BM_QueueAnalysisOfUnanalysed)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Stats(benchmark::State& state) {
    zol::Library& lib = library();
    for (auto _ : state) benchmark::DoNotOptimize(lib.stats());
}
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond);

} // namespace
