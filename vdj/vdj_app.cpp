// The App's side of the VirtualDJ import that draws nothing: the start-up detection, the import
// task, the loader's grid hook, opening the window and the per-frame polling. UI thread, except
// the task bodies and the hook (their own threads, named at each).
#include "app/app.h"

#include <chrono>
#include <mutex>

#include "platform/thread_priority.h"
#include "vdj/vdj_lookup.h"
#include "vdj/vdj_texts.h"

namespace zol {

namespace {

constexpr const char* kCancelled = "Importación cancelada (lo ya importado se queda).";
constexpr const char* kCannotRead = "No se pudo leer la base de datos: ";

template <typename T>
bool ready(const std::future<T>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

// Detection task's thread.
std::vector<VdjDatabase> App::detectVdjTask() { return findVdjDatabases(); }

// Import task's thread.
VdjImportReport App::vdjImportTask(std::wstring xmlPath, VdjImportOptions options) {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    return importVdjDatabase(library, xmlPath, options, vdjProgress, vdjCancel);
}

// The returned hook runs on the track loader's thread only.
GridLookup App::lookupVdjGrid(std::shared_ptr<VdjLookup> cache) {
    return [cache = std::move(cache)](const std::wstring& path, ExternalGrid& grid) {
        VdjSong song;
        if (!cache->lookup(path, song)) return false;
        grid.bpm = song.bpm;
        grid.firstBeat = song.firstBeat;
        return true;
    };
}

void App::openVdjImport() {
    vdjDialogOpen = true;
    vdjOffer = false;
    vdjMessage.clear();
    vdjCandidates = findVdjDatabases();
    vdjSelected = 0;
}

void App::pollVdjImport() {
    // 1. The start-up detection: offered once per settings file, also when nothing was found.
    if (ready(vdjDetection)) {
        std::vector<VdjDatabase> found = vdjDetection.get();
        vdjDetection = {};
        settings.vdjOffered = true;
        // A damaged settings file is not replaced just to remember the offer.
        settings.absorbIntoDamagedBaseline();
        settings.save();
        if (!found.empty() && !vdjDialogOpen && !autotest.running) {
            vdjCandidates = std::move(found);
            vdjSelected = 0;
            vdjMessage.clear();
            vdjDialogOpen = true;
            vdjOffer = true;
        }
    }
    // 2. The import's report.
    if (!ready(vdjImport)) return;
    const VdjImportReport r = vdjImport.get();
    vdjImport = {};
    if (vdjCancel.load()) {
        vdjMessage = kCancelled;
        vdjMessageWarn = true;
        return;
    }
    if (!r.error.empty()) {
        vdjMessage = kCannotRead + r.error;
        vdjMessageWarn = true;
        return;
    }
    vdjMessage = vdjReportMessage(r);
    vdjMessageWarn = false;
    // Decks holding an imported track: a stopped one reloads at its place, a playing one keeps
    // what it has and the library record is made to agree with it.
    for (int d = 0; d < 2; ++d) {
        DeckState& s = decks[size_t(d)];
        if (!s.track || s.path.empty()) continue;
        TrackAnalysis a;
        if (!library.getAnalysis(s.path, a)) continue;
        refreshDeckKey(d);
        bool matters = a.analysisVersion == GridVdjImported;
        for (int i = 0; i < kHotCueCount; ++i)
            if (a.hotCues[size_t(i)] >= 0.0 && s.analysis.hotCues[size_t(i)] < 0.0) matters = true;
        if (!matters) continue;
        if (!engine.status[size_t(d)].playing.load(std::memory_order_relaxed)) {
            s.resumeSeekPos = deckPosition(d);
            s.resumeSeekPath = s.path;
            loadTrack(unsigned(d), s.path, true);
        } else {
            a.bpm = s.analysis.bpm;
            a.anchor = s.analysis.anchor;
            a.cue = s.analysis.cue;
            a.hotCues = s.analysis.hotCues;
            a.analysisVersion = s.analysis.analysisVersion;
            a.cueMark = 0;
            library.setAnalysis(s.path, a);
            vdjMessage += std::string("\nEl plato ") + deckLetter(d) +
                          " está sonando: conserva su rejilla y sus cues (vuelve a importar cuando pare).";
        }
    }
    trackListDirty = true;
    setStatus(vdjStatusText(r), false);
}

}  // namespace zol
