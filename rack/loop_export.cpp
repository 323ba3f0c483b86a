// Export of the loop station's loop to a WAV file in the recordings folder, listed in the library
// and in the "Grabaciones" playlist.
#include "rack/loop_export.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"
#include "audio/wav_writer.h"
#include "decks/mix_recording.h"
#include "platform/utf8.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zol {

// Writes the finished loop to a WAV file and lists it in the library. The state is checked first,
// then copyLoopStation takes the samples into local vectors, so the slow file write works on
// private data. Name, folder and rate are settled after the copy, and the library, the playlist
// and lastLoopExport change only once the file has been written.
void App::exportLoop() {
    RackParams& r = rackParams(audioEngine());
    LoopStation& station = loopStation(audioEngine());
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
    // Zero frames means the copy gave up before taking samples; samples with a false result mean
    // the loop moved meanwhile, and the user is asked to try again.
    const bool consistent = copyLoopStation(station, r, left, right, frames);
    if (frames <= 0) return;
    if (!consistent) {
        setStatus("El loop cambió mientras se exportaba; vuelve a intentarlo.", true);
        return;
    }

    const std::time_t t = loopExportClock ? loopExportClock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The name counts beats, at four to a bar: 2 recorded bars give "8 pulsos".
    const std::string name = loopExportFileName(local, r.loopBpm.load(), r.loopRecordedBars.load() * 4);
    const std::wstring folder = recordingsFolder();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(wideToUtf8(folder)), ec);
    const std::wstring path = freeRecordingName(joinPath(folder, utf8ToWide(name)));
    // Rounded to a whole rate and held at 1 or above, so a rate of 0 does not reach the WAV
    // writer.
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
    setStatus("Loop exportado: " + platform::displayUtf8(path), false);
}

} // namespace zol
