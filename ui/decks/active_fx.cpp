// The App's side of the engaged-effects list: which App state the list may read and switch
// (the movement recorder's replay and the XY pad's holds), and the status report of
// "quitar todos". Also the deck services the panels share: the end-of-track warning, the pitch
// writer and the release of mouse-held deck buttons. UI thread only.
#include "app/app.h"
#include "audio/fx/active_effects.h"
#include "audio/audio_engine.h"

#include <imgui.h>

#include "ui/decks/deck_readouts.h"

namespace zol {

ActiveFxHolds App::activeFxHolds() {
    ActiveFxHolds holds;
    holds.reverseHeld = {&reverseHeld[0], &reverseHeld[1]};
    holds.motionState = &motion.state;
    holds.motionXyEngaged = &motion.pressedXy;
    holds.xyMouseHeld = xyMouseHeld;
    holds.xyMidiHeld = xyMidiTouch;
    return holds;
}

std::vector<ActiveFxItem> App::listActiveFx(int deck) { return zol::listActiveFx(audioEngine(), activeFxHolds(), deck); }

void App::clearActiveFx(const ActiveFxItem& item) {
    ActiveFxHolds holds = activeFxHolds();
    zol::clearActiveFx(audioEngine(), holds, item);
}

int App::clearAllFx(int deck) {
    ActiveFxHolds holds = activeFxHolds();
    std::string message;
    const int cleared = zol::clearAllFx(audioEngine(), holds, deck, message);
    if (!message.empty()) setStatus(message, false);
    return cleared;
}

int App::clearAllFxEverywhere() { return clearAllFx(-1); }

bool App::isNearTrackEnd(int deck) const {
    if (deck < 0 || deck > 1) return false;
    const DeckStatus& st = engine.status[size_t(deck)];
    return ui::nearTrackEnd(decks[size_t(deck)].track != nullptr, st.playing.load(), st.loopActive.load(),
                            deckDuration(deck) - deckPosition(deck), double(settings.endWarnSec));
}

void App::setDeckPitch(int deck, float pitch) {
    decks[size_t(deck)].pitch = pitch;
    engine.controls[size_t(deck)].pitch.exchange(pitch);
}

void App::releaseHeldDeckButtons() {
    for (int d = 0; d < 2; ++d) {
        DeckState& s = decks[size_t(d)];
        if (cueHeld[size_t(d)] && cueButton(d, false)) cueHeld[size_t(d)] = false;
        s.buttonBend = 0.0f;  // the next update's jog model takes it out of the bend
    }
}

}  // namespace zol
