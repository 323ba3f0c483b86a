// One whole frame of the main window on the library page of a 1920 x 1080 screen: 50 000
// records, both decks loaded with waveforms, covers on (textures made by a stand-in that hands
// out ids), the side panel with a full Sidelist and the details of a selected track. A
// regression guard: the frame should stay below 4 ms of CPU.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/text.h"
#include "ui/covers/cover_cache.h"
#include "tests/fixtures/ui_test_harness.h"

namespace {

// Builds an App over a temporary data folder, fills its library, loads both decks and selects a
// record, then times frames drawn through the harness. The folder and the texture callbacks are
// set before the App exists. They are undone only after the inner scope has destroyed the harness
// and the App.
constexpr int kRecords = 50000;
constexpr int kSidelistEntries = 200;

// Ignores the pixels and counts ids up from 1, so no texture gets the id zero.
ImTextureID fakeCreate(const uint8_t*, int, int) {
    static uintptr_t next = 1;
    return ImTextureID(next++);
}
void fakeRelease(ImTextureID) {}

std::shared_ptr<zol::Track> benchTrack(const std::wstring& path) {
    auto t = std::make_shared<zol::Track>();
    t->path = path;
    t->title = "Pista";
    t->artist = "Artista";
    t->sampleRate = 44100;
    t->frameCount = 44100u * 300u;
    t->duration = 300.0;
    t->bpm = 124.0;
    t->gridKnown = 1;
    // One cell per 128 frames: 13 230 000 / 128 gives 103 359 cells, the remainder dropped.
    t->waveform.resize(size_t(t->frameCount / 128));
    for (size_t i = 0; i < t->waveform.size(); ++i) {
        // Repeatable scatter instead of random data: cell 1 gets 177, cell 2 gets 98, and the
        // pattern repeats every 256 cells.
        const uint8_t v = uint8_t((i * 2654435761u) % 256);
        t->waveform[i] = zol::WaveformCell{v, uint8_t(v / 2), uint8_t(v / 3), uint8_t(v / 4), uint8_t(v / 5)};
    }
    t->waveformScale = 1.0f;
    return t;
}

void BM_MainWindowLibraryPage(benchmark::State& state) {
    char tmpl[] = "/tmp/zol-mainwinbench-XXXXXX";
    // mkdtemp writes the final name into its argument, hence the writable array.
    const std::string dir = mkdtemp(tmpl);
    setenv("ZOL_DATA_DIR", dir.c_str(), 1);
    zol::ui::CoverCache::setTextureCallbacks({&fakeCreate, &fakeRelease});
    {
        auto app = std::make_unique<zol::App>();
        zol::Library& lib = app->library;
        std::vector<std::wstring> side;
        {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            for (int i = 0; i < kRecords; ++i) {
                zol::LibraryTrack t;
                t.path = L"/home/dj/Música/carpeta" + std::to_wstring(i % 10) + L"/pista " + std::to_wstring(i) + L".mp3";
                t.title = "Tema número " + std::to_string(i);
                t.artist = "Artista " + std::to_string(i % 300);
                t.fileName = "pista " + std::to_string(i) + ".mp3";
                t.genre = "House";
                t.bpm = 110 + i % 30;
                t.analyzed = true;
                t.key = i % 24;
                t.keyAnalyzed = true;
                t.duration = 240 + i % 100;
                t.refreshSearchText();
                // The path has to be copied here, before the next statement moves the record away.
                if (i < kSidelistEntries) side.push_back(t.path);
                lib.upsertTrack(std::move(t));
            }
            lib.markChanged();
        }
        lib.addToPlaylist(app->playlistIndex("Sidelist"), side);
        for (int d = 0; d < 2; ++d) {
            // Decks 0 and 1 take the first two Sidelist paths, so both tracks are also library
            // records.
            app->decks[size_t(d)].path = side[size_t(d)];
            app->decks[size_t(d)].track = benchTrack(side[size_t(d)]);
            app->decks[size_t(d)].title = "Pista";
        }
        app->mainView = 2;
        app->settings.showSide = true;
        app->settings.showInfo = true;
        app->settings.sideTab = 0;
        app->selectedPath = side[0];
        zol::test::ImGuiHarness ui(16.0f, ImVec2(1920.0f, 1080.0f));
        auto body = [&] { app->drawMainWindow(); };
        // Thirty untimed frames keep first-frame work out of the measurement.
        for (int i = 0; i < 30; ++i) {
            zol::ui::CoverCache::instance().update();
            ui.rawFrame(body);
        }
        for (auto _ : state) {
            zol::ui::CoverCache::instance().update();
            ui.rawFrame(body);
        }
        zol::ui::CoverCache::instance().clear();
    }
    zol::ui::CoverCache::setTextureCallbacks({});
    std::filesystem::remove_all(dir);
}
// Process CPU time also counts work done on the App's other threads during the loop, not just the
// drawing thread.
BENCHMARK(BM_MainWindowLibraryPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
