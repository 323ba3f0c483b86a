// The browser's track list over 50 000 generated records (accented titles, one in ten with user
// tags): full rebuilds for the usual sources and searches, the skip test of an unchanged list
// (with its allocation count), the title sort folded per comparison against keys folded once
// per row, and the header's per-frame count of missing records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <ctime>
#include <string>

#include "app/app.h"
#include "app/text.h"
#include "ui/browser/track_header.h"
#include "ui/browser/track_list.h"
#include "ui/browser/track_order.h"
#include "tests/fixtures/ui_test_harness.h"

namespace {

// Allocation count of the process, for the skip test's counter.
std::atomic<size_t> gAllocations{0};

constexpr int kRecords = 50000;
constexpr int kFolders = 10;  // 5 000 tracks each

const char* const kWords[] = {"noche", "techno", "house", "deep", "luna", "fuego", "ritmo", "bajo",
                              "mar", "sol", "Ángel", "camino", "verano", "club", "drop", "Café",
                              "Ñandú", "ÁBACO", "Canción", "Perú"};

struct BenchApp {
    std::string dir;
    std::unique_ptr<zol::App> app;
    // `records` tracks over kFolders folders; one in `tagEvery` has user tags (0: none).
    explicit BenchApp(int records = kRecords, int tagEvery = 10) {
        char tmpl[] = "/tmp/zol-browserbench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
        app = std::make_unique<zol::App>();
        zol::Library& lib = app->library;
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        uint32_t rng = 11;
        auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
        for (int i = 0; i < records; ++i) {
            zol::LibraryTrack t;
            t.path = L"/home/dj/Música/carpeta" + std::to_wstring(i % kFolders) + L"/pista " + std::to_wstring(i) + L".mp3";
            t.title = std::string(kWords[next() % 20]) + " " + kWords[next() % 20] + " " + std::to_string(i);
            if (i % 7 == 0) t.title += " (Extended Mix)";
            t.artist = std::string("DJ ") + kWords[next() % 20];
            t.fileName = "pista " + std::to_string(i) + ".mp3";
            t.genre = i % 3 ? "Tech House" : "Deep House";
            t.bpm = 110 + (next() % 400) / 10.0;
            t.analyzed = true;
            t.key = int32_t(next() % 24);
            t.keyAnalyzed = true;
            t.duration = 240 + next() % 200;
            t.refreshSearchText();
            if (tagEvery > 0 && i % tagEvery == 0) app->settings.trackTags[zol::wideToUtf8(t.path)] = std::string("Pico ") + kWords[next() % 20];
            lib.upsertTrack(std::move(t));
        }
        lib.markChanged();
        // Deck A "plays" a track at 124 BPM in 8A for the suggestions.
        app->decks[0].track = std::make_shared<zol::Track>();
        app->decks[0].path = L"/home/dj/Música/carpeta0/pista 0.mp3";
        app->decks[0].analysis.bpm = 124.0;
        app->decks[0].analysis.key = 14;
        app->engine.controls[0].bpm.store(124.0);
        app->engine.status[0].playing.store(true);
    }
    ~BenchApp() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

BenchApp& bench() {
    static BenchApp b;
    return b;
}

// A hundred thousand records, without user tags or with one tagged record (made when first
// asked for, one at a time).
BenchApp& large(bool oneTag) {
    static std::unique_ptr<BenchApp> made[2];
    std::unique_ptr<BenchApp>& b = made[oneTag ? 1 : 0];
    if (!b) {
        b = std::make_unique<BenchApp>(100000, 0);
        if (oneTag) b->app->settings.trackTags["/home/dj/Música/carpeta7/pista 77.mp3"] = "Pico cierre";
    }
    return *b;
}

void setQuery(zol::App& app, const char* q) { std::snprintf(app.searchQuery, sizeof app.searchQuery, "%s", q); }

// One forced rebuild per iteration, with the library's lock held as the table holds it.
void rebuild(benchmark::State& state, const zol::BrowserNode& node, const char* query, bool searchAll) {
    zol::App& app = *bench().app;
    app.selectNode(node);
    setQuery(app, query);
    app.searchAll = searchAll;
    app.sortColumn = -1;
    std::lock_guard<std::recursive_mutex> lk(app.library.mutex);
    for (auto _ : state) {
        app.trackListDirty = true;
        app.buildTrackList();
        benchmark::DoNotOptimize(app.trackRows.data());
    }
    state.counters["rows"] = double(app.trackRows.size());
}

void BM_RebuildCollectionEmptyQuery(benchmark::State& s) { rebuild(s, zol::BrowserNode{}, "", false); }
void BM_RebuildCollectionTwoWords(benchmark::State& s) { rebuild(s, zol::BrowserNode{}, "noche cafe", false); }
void BM_RebuildCollectionWideSearch(benchmark::State& s) {
    rebuild(s, zol::BrowserNode{zol::kNodeFolder, L"/home/dj/Música/carpeta3", -1}, "ritmo pico", true);
}
void BM_RebuildFolderOf5000(benchmark::State& s) {
    rebuild(s, zol::BrowserNode{zol::kNodeFolder, L"/home/dj/Música/carpeta3", -1}, "", false);
}
void BM_RebuildSuggestions(benchmark::State& s) { rebuild(s, zol::BrowserNode{zol::kNodeSuggestions, L"", -1}, "", false); }

void BM_SkipTestUnchanged(benchmark::State& state) {
    zol::App& app = *bench().app;
    app.selectNode(zol::BrowserNode{zol::kNodeSuggestions, L"", -1});
    setQuery(app, "una búsqueda bastante larga para no caber en un texto corto");
    std::lock_guard<std::recursive_mutex> lk(app.library.mutex);
    app.buildTrackList();
    const size_t before = gAllocations.load();
    for (auto _ : state) app.buildTrackList();
    state.counters["allocations"] = double(gAllocations.load() - before);
}

void sortTitles(benchmark::State& state, bool foldOnce) {
    zol::App& app = *bench().app;
    std::lock_guard<std::recursive_mutex> lk(app.library.mutex);
    std::vector<zol::TrackRow> base;
    for (size_t i = 0; i < app.library.tracks.size(); ++i) base.push_back(zol::TrackRow{int32_t(i), -1, {}, {}});
    const zol::TrackRowOrder order{zol::kColumnTitle, true, &app.library.tracks};
    for (auto _ : state) {
        std::vector<zol::TrackRow> rows = base;
        if (foldOnce) zol::sortTrackRows(rows, order);
        else std::stable_sort(rows.begin(), rows.end(), order);
        benchmark::DoNotOptimize(rows.data());
    }
}
// The header's missing-files count over the whole collection, as every frame takes it: under
// the library's lock, one in a hundred records marked missing. Target: well below 1 ms.
void BM_MissingCount(benchmark::State& state) {
    zol::App& app = *bench().app;
    std::lock_guard<std::recursive_mutex> lk(app.library.mutex);
    for (size_t i = 0; i < app.library.tracks.size(); ++i) app.library.tracks[i].missing = i % 100 == 0;
    size_t n = 0;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> again(app.library.mutex);
        n = zol::countMissingTracks(app.library.tracks);
        benchmark::DoNotOptimize(n);
    }
    for (zol::LibraryTrack& t : app.library.tracks) t.missing = false;
    state.counters["records"] = double(app.library.tracks.size());
    state.counters["missing"] = double(n);
}

void BM_SortTitleFoldPerComparison(benchmark::State& s) { sortTitles(s, false); }
void BM_SortTitleKeysFoldedOnce(benchmark::State& s) { sortTitles(s, true); }

} // namespace

// One frame of the track table over the whole collection at density 2, with a year of daily
// history lists (today's among them) walked for the played-today marks.
void BM_TableFrameDensity2(benchmark::State& state) {
    zol::App& app = *bench().app;
    {
        std::lock_guard<std::recursive_mutex> lk(app.library.mutex);
        if (app.library.findPlaylist(zol::todayHistoryName()) < 0) {
            const std::time_t now = std::time(nullptr);
            for (int d = 0; d < 365; ++d) {
                const int32_t list = app.library.createPlaylist(zol::historyListName(now - std::time_t(d) * 86400));
                std::vector<std::wstring> paths;
                for (int k = 0; k < 30; ++k)
                    paths.push_back(L"/home/dj/Música/carpeta" + std::to_wstring((d + k) % kFolders) + L"/pista " +
                                    std::to_wstring((d * 31 + k * 7) % kRecords) + L".mp3");
                app.library.addToPlaylist(list, paths);
            }
        }
    }
    app.selectNode(zol::BrowserNode{});
    setQuery(app, "");
    app.settings.rowDensity = 2;
    app.tableSelection.UserData = &app;
    app.tableSelection.AdapterIndexToStorageId = &zol::App::rowStorageId;
    zol::test::ImGuiHarness ui(16.0f, ImVec2(1600.0f, 900.0f));
    auto body = [&] { app.drawTrackTable(ImVec2(0, 0), ImVec2(1600, 900)); };
    ui.frames(3, body);  // first frames build the rows and the layout
    for (auto _ : state) ui.frame(body);
}

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The track table's frame over the whole collection of 100 000 records (range(1): one record
// with user tags), idle or with one more character of "noche cafe 12" typed in every frame (the
// text starts again once typed). Beside each typing frame the library's own search of the same
// text is timed, so `beyond_search_ms` is what the interface adds to it.
void tableFrame(benchmark::State& state, bool typing) {
    zol::App& app = *large(state.range(0) != 0).app;
    app.selectNode(zol::BrowserNode{});
    setQuery(app, "");
    app.searchAll = false;
    app.sortColumn = -1;
    app.settings.rowDensity = 2;
    app.tableSelection.UserData = &app;
    app.tableSelection.AdapterIndexToStorageId = &zol::App::rowStorageId;
    zol::test::ImGuiHarness ui(16.0f, ImVec2(1600.0f, 900.0f));
    auto body = [&] { app.drawTrackTable(ImVec2(0, 0), ImVec2(1600, 900)); };
    ui.frames(3, body);
    const std::string text = "noche cafe 12";
    size_t typed = 0;
    double frameCpu = 0.0, searchCpu = 0.0;
    for (auto _ : state) {
        if (typing) {
            typed = typed % text.size() + 1;
            setQuery(app, text.substr(0, typed).c_str());
        }
        const double t0 = threadSeconds();
        ui.frame(body);
        frameCpu += threadSeconds() - t0;
        if (typing) {
            state.PauseTiming();
            // The library's search of the same text again (it answers from its last hits, so
            // this part is, if anything, smaller than the frame's own search).
            std::lock_guard<std::recursive_mutex> lk(app.library.mutex);
            const double s0 = threadSeconds();
            benchmark::DoNotOptimize(app.library.search(text.substr(0, typed), -1));
            searchCpu += threadSeconds() - s0;
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations());
    state.counters["frame_ms"] = frameCpu * 1e3 / n;
    if (typing) state.counters["beyond_search_ms"] = (frameCpu - searchCpu) * 1e3 / n;
}
void BM_TableFrameIdle100k(benchmark::State& s) { tableFrame(s, false); }
void BM_TableFrameTyping100k(benchmark::State& s) { tableFrame(s, true); }

// The same idle frame over an empty library, the baseline of the idle case above.
void BM_TableFrameIdleEmpty(benchmark::State& state) {
    static BenchApp empty(0, 0);
    zol::App& app = *empty.app;
    app.settings.rowDensity = 2;
    zol::test::ImGuiHarness ui(16.0f, ImVec2(1600.0f, 900.0f));
    auto body = [&] { app.drawTrackTable(ImVec2(0, 0), ImVec2(1600, 900)); };
    ui.frames(3, body);
    for (auto _ : state) ui.frame(body);
}

// One frame of the folder tree with 2 000 playlists, a year of day lists in the open history
// group and an open favourite folder of 2 000 sub-folders (listed in the warm-up frames).
void BM_TreeFrame(benchmark::State& state) {
    char tmpl[] = "/tmp/zol-treebench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string data = dir + "/datos";
    const std::string root = dir + "/Sets";
    std::filesystem::create_directories(data);
    for (int i = 0; i < 2000; ++i) std::filesystem::create_directories(root + "/Carpeta " + std::to_string(i));
    setenv("ZOL_DATA_DIR", data.c_str(), 1);
    {
        auto app = std::make_unique<zol::App>();
        zol::Library& lib = app->library;
        {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            lib.roots.push_back(zol::utf8ToWide(root));
            std::vector<std::wstring> paths;
            for (int k = 0; k < 20; ++k) paths.push_back(L"/home/dj/Música/pista " + std::to_wstring(k) + L".mp3");
            for (int i = 0; i < 2000; ++i) lib.addToPlaylist(lib.createPlaylist("Lista " + std::to_string(i)), paths);
            const std::time_t now = std::time(nullptr);
            for (int d = 0; d < 365; ++d) lib.addToPlaylist(lib.createPlaylist(zol::historyListName(now - std::time_t(d) * 86400)), paths);
        }
        app->treeOpen["historial"] = true;
        app->treeOpen["fv:" + root] = true;
        app->selectNode(zol::BrowserNode{zol::kNodePlaylist, std::wstring(), 1000});
        zol::test::ImGuiHarness ui(16.0f, ImVec2(1600.0f, 900.0f));
        auto body = [&] { app->drawTree(ImVec2(0, 0), ImVec2(260, 900)); };
        ui.frames(3, body);
        for (auto _ : state) ui.frame(body);
        state.counters["folders"] = double(app->favouriteRoots.empty() ? 0 : app->favouriteRoots[0].children.size());
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_TableFrameDensity2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrameIdleEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrameIdle100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrameTyping100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildCollectionEmptyQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildCollectionTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildCollectionWideSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildFolderOf5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildSuggestions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipTestUnchanged)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MissingCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortTitleFoldPerComparison)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTitleKeysFoldedOnce)->Unit(benchmark::kMillisecond);

// Counting replacements of the global allocation functions (this executable only).
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
