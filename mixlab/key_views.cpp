// The App's key services shared by the deck panels, the browser and the key panel: where a key
// came from, bringing a deck's key up to date with the library, the track list's key filter and
// the user's own key for a track. UI thread only.
#include "app/app.h"

#include "analysis/key_display.h"
#include "analysis/key_notation.h"

#include <mutex>

namespace zol {

const char* App::keySourceName(int32_t source) {
    switch (source) {
    case 1:
    case 2: return "detectada por DJ Brumo Quintes";
    case 3: return "de la etiqueta del archivo";
    case 4: return "de VirtualDJ";
    case 5: return "puesta a mano";
    default: return "";
    }
}

void App::refreshDeckKey(int deck) {
    if (deck != 0 && deck != 1) return;
    DeckState& s = decks[size_t(deck)];
    if (!s.track || s.path.empty()) return;
    TrackAnalysis a;
    if (!library.getAnalysis(s.path, a) || !a.keyAnalyzed) return;
    if (a.key == s.analysis.key && a.keySource == s.analysis.keySource) return;
    s.analysis.key = a.key;
    s.analysis.keySource = a.keySource;
    s.analysis.keyAnalyzed = true;
}

void App::setKeyFilter(int32_t key) {
    keyFilter = key;
    if (key < 0) return;
    setStatus("Lista filtrada: solo las pistas que encajan con " + keyName(*this, key) + " (" + keyNameSpanish(key) +
                  ").",
              false);
}

void App::setManualKey(const std::wstring& path, int32_t key) {
    // A key the wheel cannot produce would be stored as an analysed key nothing can display.
    if (!validKey(key)) {
        setStatus("Esa tonalidad no existe: no se ha cambiado nada.", true);
        return;
    }
    {
        // Held across the read and the write, so that a background analysis stored in between
        // is not overwritten by the older copy (the mutex is recursive).
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        TrackAnalysis a;
        if (!library.getAnalysis(path, a)) {
            setStatus("Esa pista no está en la colección.", true);
            return;
        }
        a.key = key;
        a.keyAnalyzed = true;
        a.keySource = 5;
        library.setAnalysis(path, a);
    }
    for (DeckState& s : decks) {
        if (s.path != path) continue;
        s.analysis.key = key;
        s.analysis.keyAnalyzed = true;
        s.analysis.keySource = 5;
    }
    setStatus("Tonalidad puesta a mano: " + keyName(*this, key) + " · " + keyNameSpanish(key) +
                  ". Ni los análisis ni VirtualDJ la cambiarán.",
              false);
}

} // namespace zol
