// Key matching between the decks: the key a deck is heard in, and the transposition that fits
// a deck's track to the other deck's key. UI thread only.
#include "app/app.h"

#include "analysis/key_display.h"
#include "decks/deck_rules.h"

namespace zol {

int32_t App::deckKey(int deck) const {
    if (deck != 0 && deck != 1) return -1;
    // A key left over from an unloaded track sounds nowhere.
    if (!decks[size_t(deck)].track) return -1;
    const DeckControls& c = engine.controls[size_t(deck)];
    return effectiveKey(decks[size_t(deck)].analysis.key, double(c.pitch.load(std::memory_order_relaxed)),
                        c.keyLock.load(std::memory_order_relaxed), double(c.keyShift.load(std::memory_order_relaxed)));
}

void App::matchKey(int deck) {
    if (deck != 0 && deck != 1) return;
    const int o = 1 - deck;
    DeckState& s = decks[size_t(deck)];
    // 1.
    const int32_t b = deckKey(o);
    const int32_t e = s.analysis.key;
    if (!s.track || b < 0 || e < 0) {
        setStatus("Para igualar el tono hacen falta las tonalidades de los dos platos.", true);
        return;
    }
    // 2-3.
    const int32_t i = keyShiftToFit(e, b);
    DeckControls& c = engine.controls[size_t(deck)];
    c.keyShift.exchange(float(i));
    setKeyLock(deck, true);
    // 4.
    const int32_t k = deckKey(deck);
    std::string text = std::string("Plato ") + deckLetter(deck);
    if (i == 0) text += ": ya encaja con el plato ";
    else text += ": tono " + std::string(i > 0 ? "+" : "") + std::to_string(i) + " para encajar con el plato ";
    text += std::string(deckLetter(o)) + " (" + keyName(*this, k) + " con " + keyName(*this, b) + "). Key lock activado.";
    setStatus(text, false);
}

} // namespace zol
