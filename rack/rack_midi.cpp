// Native MIDI actions of the rack, the instruments and the pads, and their lights.
// UI thread only.
#include "rack/rack_midi.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/active_effects.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"
#include "audio/instruments/instrument_controls.h"
#include "midi/midi_bindings.h"

#include <cmath>
#include <cstdio>

namespace zol {

namespace {

// Action numbers shared by incoming commands and lights. ActSlot1, ActAmount1, ActMix1, ActIsoLow,
// ActKillLow and ActPad1 each start a run: rackMidi subtracts the start to get an index, and
// sendRackLeds adds the index back for the runs that have lights, so 59 is slot index 2 and 90 is
// pad index 2. Runs must not overlap. 105 lies past kRackLastAction, so rackMidi drops it and here
// it names lights alone.
enum RackAction : int32_t {
    ActFxOff = 51,
    ActMacro = 52,
    ActXyX = 53,
    ActXyY = 54,
    ActXyTouch = 55,
    ActXyHold = 56,
    ActSlot1 = 57,
    ActAmount1 = 61,
    ActMix1 = 65,
    ActReturn = 69,
    ActIsoOn = 70,
    ActIsoLow = 71,
    ActKillLow = 74,
    ActLoopRecord = 77,
    ActLoopPlay = 78,
    ActLoopDub = 79,
    ActLoopUndo = 80,
    ActLoopClear = 81,
    ActLoopVolume = 82,
    ActPresetNext = 83,
    ActPresetPrev = 84,
    ActDrumPlay = 85,
    ActBassPlay = 86,
    ActDrumPattern = 87,
    ActPad1 = 88,
    ActPad16 = 103,
    ActClearFx = 104,
    ActClearDeckFx = 105,
};

constexpr double kBlinkPeriod = 0.5;
// Blinking lights are lit in the first half of the period: at now = 10.6 the remainder is 0.1 and
// they are lit, at 10.3 it is 0.3 and they are dark.
constexpr double kBlinkLit = 0.25;
constexpr int32_t kDrumPatterns = 8;

// The load and the exchange are two separate steps, so a write from another thread between them
// would be overwritten.
void toggle(std::atomic<bool>& field) { field.exchange(!field.load()); }

// The field through the soft-takeover rule: the rule decides whether the value lands.
void takeOver(const MidiCommand& c, const RackSoftTakeover& rule, std::atomic<float>& field) {
    // With an empty rule the value is dropped, so the parameter does not jump to the control's
    // position.
    if (!rule) return;
    std::atomic<float>* target = &field;
    rule(c, field.load(), [target](float v) { target->exchange(v); });
}

} // namespace

std::string midiCommandLabel(uint8_t type, uint8_t channel, uint8_t data1, bool shift) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, canal %d%s", type == kMidiTypeControl ? "CC" : "nota", int(data1),
                  int(channel) + 1, shift ? " (SHIFT)" : "");
    return text;
}

// Controls that need the release as well as the press, or that carry a continuous value, are
// handled before the press test. Anything moved below that test no longer sees releases.
void App::rackMidi(const MidiCommand& c, const RackSoftTakeover& softTakeover) {
    const int32_t a = c.action;
    if (a < kRackFirstAction || a > kRackLastAction) return;
    RackParams& p = rackParams(audioEngine());
    const bool press = c.pressed;
    // Switches the XY pad on and records that MIDI did it and when, apart from the mouse's own
    // hold.
    auto engageFromMidi = [&] {
        p.xyActive.exchange(true);
        xyMidiActive = true;
        xyMidiTime = now;
    };

    // A value that is not finite becomes the centre, 0.5. While the mouse holds the pad the
    // position still moves, but the MIDI hold and its time stay untouched.
    if (a == ActXyX || a == ActXyY) {
        (a == ActXyX ? p.xyX : p.xyY).exchange(std::isfinite(c.value) ? c.value : 0.5f);
        if (!xyMouseHeld) engageFromMidi();
        return;
    }
    if (a == ActXyTouch) {
        // Recorded even when the mouse holds the pad; in that case a MIDI release leaves the pad
        // switched on.
        xyMidiTouch = press;
        if (press) {
            engageFromMidi();
        } else if (!xyMouseHeld) {
            p.xyActive.exchange(false);
            xyMidiActive = false;
        }
        return;
    }
    if (a >= ActPad1 && a <= ActPad16) {
        const int pad = a - ActPad1;
        if (!pads[size_t(pad)].sample) return;
        // A release the full ring refused stays due, so a MANTENER pad does not keep sounding:
        // releaseHeldPads sends it again.
        if (press) sendPadEvent(pad, PadOpPress);
        else if (!sendPadEvent(pad, PadOpRelease)) padHeld[size_t(pad)] = true;
        return;
    }
    if (a == ActMacro) return takeOver(c, softTakeover, p.macro);
    if (a >= ActAmount1 && a < ActAmount1 + kRackSlotCount)
        return takeOver(c, softTakeover, p.slots[size_t(a - ActAmount1)].amount);
    if (a >= ActMix1 && a < ActMix1 + kRackSlotCount)
        return takeOver(c, softTakeover, p.slots[size_t(a - ActMix1)].mix);
    if (a == ActReturn) return takeOver(c, softTakeover, p.returnLevel);
    if (a >= ActIsoLow && a < ActIsoLow + kIsoBandCount)
        return takeOver(c, softTakeover, p.isoGain[size_t(a - ActIsoLow)]);
    if (a == ActLoopVolume) return takeOver(c, softTakeover, p.loopVolume);

    // Every other rack action is a button that acts on its press.
    if (!press) return;
    if (a >= ActSlot1 && a < ActSlot1 + kRackSlotCount) return toggle(p.slots[size_t(a - ActSlot1)].on);
    if (a >= ActKillLow && a < ActKillLow + kIsoBandCount) return toggle(p.isoKill[size_t(a - ActKillLow)]);
    InstrumentControls& inst = instrumentControls(instruments());
    switch (a) {
    case ActFxOff: toggle(p.fxOff); break;
    case ActXyHold: toggle(p.xyHold); break;
    case ActIsoOn: toggle(p.isoOn); break;
    case ActLoopRecord: sendLooperCommand(LooperRecord, p.loopBars.load()); break;
    case ActLoopPlay: sendLooperCommand(LooperPlayStop, 0); break;
    case ActLoopDub: sendLooperCommand(LooperOverdub, 0); break;
    case ActLoopUndo: sendLooperCommand(LooperUndo, 0); break;
    case ActLoopClear: sendLooperCommand(LooperClear, 0); break;
    case ActPresetNext: stepRackPreset(1); break;
    case ActPresetPrev: stepRackPreset(-1); break;
    case ActDrumPlay: toggle(inst.drumsOn); break;
    case ActBassPlay: toggle(inst.bassOn); break;
    case ActDrumPattern: {
        const int32_t n = inst.drumPattern.load();
        // Wraps in both directions, because % keeps the sign of a negative number: 7 gives 0, and
        // a stored -3 gives -2, then 6.
        inst.drumPattern.exchange(((n + 1) % kDrumPatterns + kDrumPatterns) % kDrumPatterns);
        break;
    }
    case ActClearFx: clearAllFxEverywhere(); break;
    default: break;
    }
}

void App::sendRackLeds() {
    const RackParams& p = rackParams(audioEngine());
    const InstrumentControls& inst = instrumentControls(instruments());
    // Taken once per call, so that all the waiting lights blink in step.
    const bool blinkOn = std::fmod(now, kBlinkPeriod) < kBlinkLit;
    const int32_t loop = p.looperState.load();

    midi.setLed(ActFxOff, 0, p.fxOff.load());
    midi.setLed(ActClearFx, 0, !listActiveFx(-1).empty());
    midi.setLed(ActClearDeckFx, 0, !listActiveFx(0).empty());
    midi.setLed(ActClearDeckFx, 1, !listActiveFx(1).empty());
    midi.setLed(ActXyHold, 0, p.xyHold.load());
    // The slot light follows slotEngaged, not the `on` switch that the button toggles, so the two
    // can differ.
    for (int i = 0; i < kRackSlotCount; ++i) midi.setLed(ActSlot1 + i, 0, p.slotEngaged[size_t(i)].load());
    midi.setLed(ActIsoOn, 0, p.isoOn.load());
    for (int b = 0; b < kIsoBandCount; ++b) midi.setLed(ActKillLow + b, 0, p.isoKill[size_t(b)].load());
    midi.setLed(ActLoopRecord, 0, loop == LoopRecording || (loop == LoopArmed && blinkOn));
    // Overdubbing lights both this button and the overdub one, since the loop is still sounding.
    midi.setLed(ActLoopPlay, 0,
                loop == LoopPlaying || loop == LoopOverdubbing || (loop == LoopWaitingToPlay && blinkOn));
    midi.setLed(ActLoopDub, 0, loop == LoopOverdubbing);
    midi.setLed(ActLoopUndo, 0, p.loopCanUndo.load());
    // Waiting wins over running: a machine that is both blinks instead of staying lit.
    midi.setLed(ActDrumPlay, 0, inst.drumWaitingShown.load() ? blinkOn : inst.drumRunningShown.load());
    midi.setLed(ActBassPlay, 0, inst.bassWaitingShown.load() ? blinkOn : inst.bassRunningShown.load());
    for (int pad = 0; pad < kPadSlotCount; ++pad) {
        const bool lit = inst.padPendingShown[size_t(pad)].load() ? blinkOn : inst.padPlayingShown[size_t(pad)].load();
        midi.setLed(ActPad1 + pad, 0, lit);
    }
}

} // namespace zol
