// The active-effects summary: listing in the fixed order, switching off per kind, clearing all.
#include "audio/fx/active_effects.h"

#include <cmath>
#include <cstdio>

#include "audio/audio_engine.h"
#include "audio/fx/fx_catalogue.h"

namespace zol {

namespace {

// Compared with the absolute value and inclusive: a filter at -0.02 is listed, one at 0.019 is
// not, and since clearAllFx works from the list it leaves that one where it stands.
constexpr float kFilterListed = 0.02f;
// Exclusive, unlike the filter limit: the macro has to be above 0.01 to be listed. clearAllFx
// still zeroes a smaller value whenever it resets the rack.
constexpr float kMacroListed = 0.01f;
// snprintf cuts a sentence that does not fit, so a longer name shortens the label instead of
// overrunning the buffer.
constexpr size_t kLabelBytes = 160;
constexpr size_t kChannelBytes = 96;

char deckLetter(int d) { return d == 0 ? 'A' : 'B'; }

ActiveFxItem item(const char* label, const std::string& tag, int32_t kind, int32_t index) {
    ActiveFxItem it;
    it.label = label;
    it.tag = tag;
    it.kind = kind;
    it.index = index;
    return it;
}

// Appends in a fixed order: deck effect, reverse, colour filter. clearAllFx quotes the label when
// the list holds one item, so the sentences also reach the status line.
void listDeck(const AudioEngine& e, int d, std::vector<ActiveFxItem>& out) {
    const DeckControls& c = e.controls[size_t(d)];
    char label[kLabelBytes];
    // Read once into a local, so the range test and the name shown use the same value even if the
    // atomic changes in between.
    const int32_t fxType = c.fxType.load();
    if (c.fxOn.load() && fxType >= 1 && fxType <= DeckFxLastType) {
        std::snprintf(label, sizeof label, "Plato %c: %s (pestaña FX)", deckLetter(d), deckFxName(fxType));
        out.push_back(item(label, deckFxName(fxType), ActiveFxDeckEffect, d));
    }
    if (c.reverse.load()) {
        std::snprintf(label, sizeof label, "Plato %c: REV, suena al revés (pestaña VINILO)", deckLetter(d));
        out.push_back(item(label, "REV", ActiveFxReverse, d));
    }
    const float filter = c.filter.load();
    const float v = std::fabs(filter);
    if (v >= kFilterListed) {
        static const char* const kKindNames[4] = {"FILTER", "SPACE", "NOISE", "CRUSH"};
        const int32_t kind = c.colorFxKind.load();
        const double p = double(v) * 100.0;
        char channel[kChannelBytes];
        const char* tag = kKindNames[0];
        // Kinds 1 to 3 show their own name and the side: kind 2 at -0.35 gives "NOISE 35 %
        // (izquierda)". Kind 0 and values outside the table fall to the plain filter, where the
        // sign picks the wording: +0.5 gives "Filtro paso alto 50 %". The check also guards the
        // array index.
        if (kind >= 1 && kind <= 3) {
            tag = kKindNames[kind];
            std::snprintf(channel, sizeof channel, "%s %.0f %% %s", tag, p,
                          filter < 0.0f ? "(izquierda)" : "(derecha)");
        } else {
            std::snprintf(channel, sizeof channel,
                          filter < 0.0f ? "Filtro paso bajo %.0f %%" : "Filtro paso alto %.0f %%", p);
        }
        std::snprintf(label, sizeof label, "Canal %c: %s", deckLetter(d), channel);
        out.push_back(item(label, tag, ActiveFxColourFilter, d));
    }
}

// Order is movement, macro, XY hold, then the slots from first to last. The caller decides whether
// the rack belongs to the deck asked for.
void listRack(const AudioEngine& e, const ActiveFxHolds& h, std::vector<ActiveFxItem>& out) {
    const RackParams& p = e.bus.rack;
    char label[kLabelBytes];
    if (h.motionState && *h.motionState == kMotionPlaying)
        out.push_back(item("Rack: movimiento grabado sonando (mueve la macro o el pad)", "MOV.",
                           ActiveFxMovement, 0));
    const float macro = p.macro.load();
    if (macro > kMacroListed) {
        std::snprintf(label, sizeof label, "Rack: MACRO al %.0f %%", double(macro) * 100.0);
        out.push_back(item(label, "MACRO", ActiveFxMacro, 0));
    }
    if (p.xyHold.load()) out.push_back(item("Rack: pad XY en HOLD", "XY HOLD", ActiveFxXyHold, 0));
    for (int i = 0; i < kRackSlotCount; ++i) {
        const RackSlot& s = p.slots[size_t(i)];
        const int32_t type = s.type.load();
        const bool on = s.on.load();
        // A slot counts when it has a type and is either switched on or engaged by the macro or
        // the pad; the label says which, because the slot's own switch is off in the second case.
        if (type == 0 || !(on || p.slotEngaged[size_t(i)].load())) continue;
        std::snprintf(label, sizeof label, "Rack, ranura %d: %s%s (sobre %s)", i + 1, fxTypeName(type),
                      on ? "" : " (encendida por la macro o el pad)", fxChannelName(p.stationSource.load()));
        out.push_back(item(label, std::string("Rack: ") + fxTypeName(type), ActiveFxRackSlot, i));
    }
}

// The mouse and a MIDI control can hold the pad independently, so xyActive is dropped only when
// neither does.
bool padHeld(const ActiveFxHolds& h) { return h.xyMouseHeld || h.xyMidiHeld; }

} // namespace

// A deck's list includes the rack only while the station works on that deck, and the isolator is
// matched by its own source. With a negative deck the sources are not compared.
std::vector<ActiveFxItem> listActiveFx(const AudioEngine& e, const ActiveFxHolds& h, int deck) {
    std::vector<ActiveFxItem> out;
    for (int d = 0; d < kDeckCount; ++d)
        if (deck < 0 || deck == d) listDeck(e, d, out);
    const RackParams& p = e.bus.rack;
    if (deck < 0 || deck == p.stationSource.load()) listRack(e, h, out);
    const int32_t isoSource = p.isoSource.load();
    if (p.isoOn.load() && (deck < 0 || deck == isoSource)) {
        char label[kLabelBytes];
        std::snprintf(label, sizeof label, "Rack: aislador encendido (sobre %s)", fxChannelName(isoSource));
        out.push_back(item(label, "AISLADOR", ActiveFxIsolator, 0));
    }
    return out;
}

void clearActiveFx(AudioEngine& e, ActiveFxHolds& h, const ActiveFxItem& it) {
    RackParams& p = e.bus.rack;
    const bool deckKind = it.kind == ActiveFxColourFilter || it.kind == ActiveFxDeckEffect ||
                          it.kind == ActiveFxReverse;
    // The deck kinds index controls and reverseHeld directly, so a bad index has to be turned away
    // before the switch.
    if (deckKind && (it.index < 0 || it.index >= kDeckCount)) return;
    switch (it.kind) {
    case ActiveFxColourFilter:
        // Zero is the centre position, below the listing limit; the chosen colour kind stays
        // selected.
        e.controls[size_t(it.index)].filter.exchange(0.0f);
        break;
    case ActiveFxDeckEffect:
        e.controls[size_t(it.index)].fxOn.exchange(false);
        break;
    case ActiveFxRackSlot:
        if (it.index >= 0 && it.index < kRackSlotCount) p.slots[size_t(it.index)].on.exchange(false);
        break;
    case ActiveFxMacro:
        p.macro.exchange(0.0f);
        break;
    case ActiveFxXyHold:
        p.xyHold.exchange(false);
        // Releasing HOLD must not cut a pad that is still being held by hand.
        if (!padHeld(h)) p.xyActive.exchange(false);
        break;
    case ActiveFxIsolator:
        p.isoOn.exchange(false);
        break;
    case ActiveFxMovement:
        // Only a playing movement is stopped; any other recorder state is left alone.
        if (h.motionState && *h.motionState == kMotionPlaying) *h.motionState = kMotionStopped;
        if (h.motionXyEngaged) {
            // The engaged flag is read before it is cleared, because it tells whether the movement
            // had the pad active.
            if (*h.motionXyEngaged && !padHeld(h)) p.xyActive.exchange(false);
            *h.motionXyEngaged = false;
        }
        break;
    case ActiveFxReverse:
        e.controls[size_t(it.index)].reverse.exchange(false);
        // The view's momentary hold is cleared together with the engine's reverse flag, so the two
        // agree; a null entry is skipped.
        if (bool* held = h.reverseHeld[size_t(it.index)]) *held = false;
        break;
    default:
        break;
    }
}

int clearAllFx(AudioEngine& e, ActiveFxHolds& h, int deck, std::string& message) {
    message.clear();
    // A snapshot taken before anything changes: the count, the labels and the clearing all refer
    // to the same items, and the labels outlive the effects they describe.
    const std::vector<ActiveFxItem> items = listActiveFx(e, h, deck);
    const int count = int(items.size());
    if (count == 0) return 0;

    // The movement playback stops first, so it cannot move the macro or the pad back.
    for (const ActiveFxItem& it : items)
        if (it.kind == ActiveFxMovement) clearActiveFx(e, h, it);
    bool rackItem = false;
    for (const ActiveFxItem& it : items) {
        if (it.kind == ActiveFxRackSlot || it.kind == ActiveFxMacro || it.kind == ActiveFxXyHold ||
            it.kind == ActiveFxMovement)
            rackItem = true;
        if (it.kind != ActiveFxMovement) clearActiveFx(e, h, it);
    }

    RackParams& p = e.bus.rack;
    // A request for all decks resets the rack even if only a deck item was listed. A request for
    // one deck does so only if the station works on it and a rack item was found. This also
    // catches what the list leaves out, such as a macro at 0.005 or a switched-on slot with no
    // type.
    if (deck < 0 || (deck == p.stationSource.load() && rackItem)) {
        p.macro.exchange(0.0f);
        p.xyHold.exchange(false);
        if (!padHeld(h)) p.xyActive.exchange(false);
        for (RackSlot& s : p.slots) s.on.exchange(false);
    }

    // Three items on deck A give "Quitados 3 efectos y filtros del plato A (las colas terminan
    // solas)"; a request for everything gets no suffix.
    const std::string suffix = deck == 0 ? " del plato A" : deck == 1 ? " del plato B" : "";
    if (count == 1)
        message = "Efecto quitado" + suffix + ": " + items[0].label;
    else
        message = "Quitados " + std::to_string(count) + " efectos y filtros" + suffix + " (las colas terminan solas)";
    return count;
}

} // namespace zol
