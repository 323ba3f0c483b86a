// Covers: decoding and scaling to the 256 x 256 square (a 600 x 600 JPEG, a 3000 x 3000 PNG, a
// 1000 x 1000 WebP) with the peak resident memory of each, one cache update making 12
// textures, the texture memory at the eviction threshold, and how long the shutdown waits for
// the search worker while a server stalls in the middle of an answer.
#include <benchmark/benchmark.h>

#include "platform/image_decode.h"
#include "tests/fixtures/cover_images.h"
#include "tests/fixtures/loopback_http.h"
#include "ui/covers/cover_cache.h"
#include "ui/covers/cover_fetcher.h"

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Pictures {
    zol::fixtures::TempDir dir;
    std::vector<uint8_t> jpeg600, png3000, webp1000;
    Pictures() {
        jpeg600 = zol::covertest::magick(dir, "a.jpg", {"-size", "600x600", "plasma:", "-quality", "90"});
        png3000 = zol::covertest::magick(dir, "b.png", {"-size", "3000x3000", "gradient:red-blue"});
        webp1000 = zol::covertest::solidWebp(1000, 1000, 40, 90, 200);
    }
};
Pictures& pictures() {
    static Pictures p;
    return p;
}

// Peak resident memory in MiB since the last reset (the kernel's high-water mark).
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    resetPeak();
    const double before = peakMiB();
    std::vector<uint8_t> px;
    for (auto _ : state) {
        bool ok = zol::platform::decodeCoverSquare(bytes.data(), bytes.size(), px);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["peak_MiB"] = peakMiB();
    state.counters["peak_rise_MiB"] = peakMiB() - before;
}

void BM_DecodeJpeg600(benchmark::State& s) { decode(s, pictures().jpeg600); }
void BM_DecodePng3000(benchmark::State& s) { decode(s, pictures().png3000); }
void BM_DecodeWebp1000(benchmark::State& s) { decode(s, pictures().webp1000); }
BENCHMARK(BM_DecodeJpeg600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWebp1000)->Unit(benchmark::kMillisecond);

// Texture callbacks that copy the pixels as an upload would and count the live bytes.
std::map<ImTextureID, std::vector<uint8_t>> gTextures;
uint64_t gNextId = 0;
size_t gLiveBytes = 0, gPeakBytes = 0;
ImTextureID uploadCreate(const uint8_t* px, int w, int h) {
    const size_t n = size_t(w) * size_t(h) * 4;
    gTextures[ImTextureID(++gNextId)] = std::vector<uint8_t>(px, px + n);
    gLiveBytes += n;
    gPeakBytes = std::max(gPeakBytes, gLiveBytes);
    return ImTextureID(gNextId);
}
void uploadRelease(ImTextureID id) {
    auto it = gTextures.find(id);
    if (it == gTextures.end()) return;
    gLiveBytes -= it->second.size();
    gTextures.erase(it);
}

zol::ui::CoverSources jpegSources() {
    zol::ui::CoverSources s;
    s.findArt = [](const std::wstring&, std::string* source) {
        *source = "banco";
        return pictures().jpeg600;
    };
    return s;
}

bool waitResults(zol::ui::CoverCache& cache, size_t n) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (cache.waitingResults() < n)
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::sleep_for(1ms);
    return true;
}

void BM_UpdateWithTwelveUploads(benchmark::State& state) {
    zol::ui::CoverCache::setTextureCallbacks({&uploadCreate, &uploadRelease});
    zol::ui::CoverCache cache(jpegSources());
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 12; ++i) cache.texture(L"/p/" + std::to_wstring(next++));
        if (!waitResults(cache, 12)) state.SkipWithError("worker too slow");
        state.ResumeTiming();
        cache.update();
    }
    cache.clear();
    zol::ui::CoverCache::setTextureCallbacks({});
}
BENCHMARK(BM_UpdateWithTwelveUploads)->Unit(benchmark::kMicrosecond);

// 260 covers on screen (the eviction threshold), then 300 shown once and left idle.
void BM_TextureMemoryAtTheCap(benchmark::State& state) {
    zol::ui::CoverCache::setTextureCallbacks({&uploadCreate, &uploadRelease});
    for (auto _ : state) {
        zol::ui::CoverCache cache(jpegSources());
        gPeakBytes = 0;
        std::vector<std::wstring> shown;
        for (int i = 0; i < 300; ++i) {
            shown.push_back(L"/c/" + std::to_wstring(i));
            cache.texture(shown.back());
            if (shown.size() % 60 == 0 || i == 259) {
                waitResults(cache, 60);
                while (cache.waitingResults() > 0) {
                    cache.update();
                    for (const auto& p : shown) cache.texture(p);
                }
            }
            if (i == 259) state.counters["MiB_at_260"] = double(gLiveBytes) / (1024.0 * 1024.0);
        }
        for (int f = 0; f < 92; ++f) cache.update();
        state.counters["MiB_peak"] = double(gPeakBytes) / (1024.0 * 1024.0);
        state.counters["MiB_after_eviction"] = double(gLiveBytes) / (1024.0 * 1024.0);
        cache.clear();
    }
    zol::ui::CoverCache::setTextureCallbacks({});
}
BENCHMARK(BM_TextureMemoryAtTheCap)->Iterations(1)->Unit(benchmark::kMillisecond);

// A search whose service sends half an answer and then nothing: shutdown() must abort it.
void BM_ShutdownJoinWithStalledServer(benchmark::State& state) {
    for (auto _ : state) {
        zol::fixtures::LoopbackHttp server(
            [](const std::string&) { return zol::fixtures::HttpAnswer{200, "{\"results\": [", "application/json", true}; });
        zol::ui::CoverFetcherConfig c;
        c.itunesBase = server.base();
        c.deezerBase = server.base();
        c.cacheFile = L"/nonexistent/busquedas.json";
        c.findExisting = [](const std::wstring&) { return std::vector<uint8_t>{}; };
        zol::ui::CoverFetcher fetcher(c);
        fetcher.request(L"/m/a.mp3", "Banda", "Tema", false);
        while (server.requestCount() == 0) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);  // the transfer is under way
        const auto t0 = std::chrono::steady_clock::now();
        fetcher.shutdown();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_ShutdownJoinWithStalledServer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
