// Source names, the loop-station command and the --fx-demo option. UI thread (the App parts).
#include "rack/rack_params.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/command_ring.h"
#include "audio/fx/loop_station.h"

#include <algorithm>
#include <cmath>

namespace zol {

int32_t rackSourceFromName(std::string_view name) {
    if (name == "A") return RackDeckA;
    if (name == "B") return RackDeckB;
    if (name == "instrumentos") return RackInstruments;
    return RackMix;
}

const char* rackSourceName(int32_t source) {
    switch (source) {
    case RackDeckA: return "A";
    case RackDeckB: return "B";
    case RackInstruments: return "instrumentos";
    default: return "mezcla";
    }
}

void App::sendLooperCommand(int32_t operation, int32_t bars) {
    // The capture buffers exist before the audio thread can start a recording into them.
    if (operation == LooperRecord) allocLoopCapture(audioEngine());
    AudioCommand c;
    c.code = CmdLooper;
    c.deck = 0;
    c.arg = operation;
    c.value = double(bars);
    // A full ring drops the command without a message.
    (void)engine.commands.push(c);
}

void App::applyFxDemoOption(int32_t deckAEffect, int32_t deckBEffect, int32_t colourKind, float filter,
                            int32_t tab) {
    const int32_t effects[2] = {deckAEffect, deckBEffect};
    for (int d = 0; d < 2; ++d) {
        decks[size_t(d)].deckTab = std::clamp(tab, 0, 7);
        DeckControls& c = engine.controls[size_t(d)];
        c.fxType.exchange(std::clamp(effects[d], 0, 20));
        c.fxOn.exchange(effects[d] > 0);
        c.colorFxKind.exchange(std::clamp(colourKind, 0, 3));
    }
    engine.controls[0].filter.exchange(std::isfinite(filter) ? std::clamp(filter, -1.0f, 1.0f) : 0.0f);
}

} // namespace zol
