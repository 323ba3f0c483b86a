// Export of the loop station's loop to a WAV file in the recordings folder, listed in the library
// and in the "Grabaciones" playlist.
#include "rack/loop_export.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"
#include "audio/wav_writer.h"
#include "decks/mix_recording.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zol {

std::string loopExportFileName(const std::tm& local, double bpm, int32_t beats) {
    char stamp[64];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    char name[160];
    std::snprintf(name, sizeof name, "Loop %s - %.1f BPM - %d pulsos.wav", std::string(stamp, n).c_str(), bpm, beats);
    return name;
}

bool copyLoopStation(LoopStation& station, const RackParams& rack, std::vector<float>& left,
                     std::vector<float>& right, int64_t& frames) {
    frames = 0;
    if (!station.ready.load(std::memory_order_acquire)) return false;
    const int32_t before = rack.loopRevision.load(std::memory_order_acquire);
    if (rack.loopBusy.load(std::memory_order_relaxed)) return false;
    const int64_t n = std::min<int64_t>(station.publishedLength.load(std::memory_order_relaxed),
                                        int64_t(std::min(station.loopLeft.size(), station.loopRight.size())));
    if (n <= 0) return false;
    left.resize(size_t(n));
    right.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        left[size_t(i)] = std::atomic_ref<float>(station.loopLeft[size_t(i)]).load(std::memory_order_relaxed);
        right[size_t(i)] = std::atomic_ref<float>(station.loopRight[size_t(i)]).load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    const int32_t after = rack.loopRevision.load(std::memory_order_relaxed);
    frames = n;
    return after == before && !rack.loopBusy.load(std::memory_order_relaxed);
}

void App::exportLoop() {
    RackParams& r = engine.bus.rack;
    LoopStation& station = engine.bus.looper;
    const int32_t state = r.looperState.load();
    if (!station.ready.load(std::memory_order_acquire) || (state != LoopReady && state != LoopPlaying)) {
        setStatus("No hay un loop terminado para exportar.", true);
        return;
    }
    if (r.loopBusy.load()) {
        setStatus("Espera a que termine de grabar o de deshacer.", true);
        return;
    }
    std::vector<float> left, right;
    int64_t frames = 0;
    const bool consistent = copyLoopStation(station, r, left, right, frames);
    if (frames <= 0) return;
    if (!consistent) {
        setStatus("El loop cambió mientras se exportaba; vuelve a intentarlo.", true);
        return;
    }

    const std::time_t t = loopExportClock ? loopExportClock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const std::string name = loopExportFileName(local, r.loopBpm.load(), r.loopRecordedBars.load() * 4);
    const std::wstring folder = recordingsFolder();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(wideToUtf8(folder)), ec);
    const std::wstring path = freeRecordingName(joinPath(folder, utf8ToWide(name)));
    const uint32_t rate = uint32_t(std::lround(std::max(1.0, engine.sampleRate)));
    std::string error;
    if (!writeWavFile(path, left.data(), right.data(), uint64_t(frames), rate, error)) {
        setStatus(error, true);
        return;
    }
    library.addFiles({path});
    library.addToPlaylist(playlistIndex(kRecordingsPlaylist), {path});
    lastLoopExport = path;
    trackListDirty = true;
    setStatus("Loop exportado: " + wideToUtf8(path), false);
}

} // namespace zol
