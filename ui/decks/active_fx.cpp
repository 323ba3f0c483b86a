// The App's side of the engaged-effects list: which App state the list may read and switch
// (the movement recorder's replay and the XY pad's holds), and the status report of
// "quitar todos". Also the deck services the panels share: the end-of-track warning and the
// release of mouse-held deck buttons. UI thread only.
#include "app/app.h"
#include "audio/fx/active_effects.h"
#include "audio/engine_controls.h"

#include <imgui.h>

#include "decks/deck_rules.h"
#include "ui/decks/deck_readouts.h"

namespace zol {

namespace {

ActiveFxHolds activeFxHolds(App& app) {
    ActiveFxHolds holds;
    holds.reverseHeld = {&app.reverseHeld[0], &app.reverseHeld[1]};
    holds.motionState = &app.motion.state;
    holds.motionXyEngaged = &app.motion.pressedXy;
    holds.xyMouseHeld = app.xyMouseHeld;
    holds.xyMidiHeld = app.xyMidiTouch;
    return holds;
}

}  // namespace

std::vector<ActiveFxItem> App::listActiveFx(int deck) { return zol::listActiveFx(audioEngine(), activeFxHolds(*this), deck); }

void App::clearActiveFx(const ActiveFxItem& item) {
    ActiveFxHolds holds = activeFxHolds(*this);
    zol::clearActiveFx(audioEngine(), holds, item);
}

int App::clearAllFx(int deck) {
    ActiveFxHolds holds = activeFxHolds(*this);
    std::string message;
    const int cleared = zol::clearAllFx(audioEngine(), holds, deck, message);
    if (!message.empty()) setStatus(message, false);
    return cleared;
}

int App::clearAllFxEverywhere() { return clearAllFx(-1); }

bool App::isNearTrackEnd(int deck) const {
    if (!validDeck(deck)) return false;
    const DeckStatus& st = engine.status[size_t(deck)];
    return ui::nearTrackEnd(decks[size_t(deck)].track != nullptr, st.playing.load(), st.loopActive.load(),
                            deckDuration(deck) - deckPosition(deck), double(settings.endWarnSec));
}

void App::releaseHeldDeckButtons() {
    for (int d = 0; d < 2; ++d) {
        DeckState& s = decks[size_t(d)];
        if (cueHeld[size_t(d)] && cueButton(d, false)) cueHeld[size_t(d)] = false;
        s.buttonBend = 0.0f;  // the next update's jog model takes it out of the bend
    }
}

}  // namespace zol
