// Translation of received messages through the learned bindings, learning, editing and LEDs.
#include "midi/midi_actions.h"
#include "midi/midi_manager.h"

namespace zol {

namespace {

// Both ends are included. The pitch and SHIFT rows lie below the range, so a scripted port never
// triggers them through native bindings.
bool claimRange(int32_t action) { return action >= kMidiFirstScriptClaim && action <= kMidiLastScriptClaim; }

// 9 for note-off and note-on, 11 for control change, 0 for anything else.
uint8_t messageType(uint8_t hi) {
    // Note-off shares the note type so that a release finds the same binding as its press.
    if (hi == 0x8 || hi == 0x9) return kMidiTypeNote;
    if (hi == 0xB) return kMidiTypeControl;
    return 0;
}

// Neither the port nor the SHIFT layer is compared here; callers check the layer themselves where
// it matters.
bool matches(const MidiBinding& b, uint8_t type, uint8_t ch, uint8_t data1) {
    return b.type == type && b.channel == ch && b.data1 == data1;
}

// Null for a number outside the table, so the result must be checked before use.
const MidiAction* actionRow(int32_t action) {
    return isMidiAction(action) ? &midiActions()[static_cast<size_t>(action)] : nullptr;
}

// An unknown action counts as global.
bool perDeck(int32_t action) {
    const MidiAction* a = actionRow(action);
    return a != nullptr && a->perDeck;
}

float absoluteValue(float value, const MidiBinding& b, bool pitchInvert) {
    // The two inversions cancel out: a pitch binding with invert set, under pitchInvert, keeps
    // 0.25 as 0.25, while just one of them turns it into 0.75.
    const bool turn = b.invert != (b.action == kMidiActionPitch && pitchInvert);
    return turn ? 1.0f - value : value;
}

} // namespace

std::vector<MidiCommand> MidiManager::takeCommands() {
    // 1. The whole queue at once; the buffers swap so neither loses its capacity.
    drained.clear();
    {
        // The lock covers only the swap, so translation never holds up whoever fills the queue.
        std::lock_guard<std::mutex> lock(queueMutex);
        drained.swap(queue);
    }
    std::vector<MidiCommand> out;
    if (!drained.empty()) out.reserve(drained.size());
    // Arrival order matters: a SHIFT press early in the batch already changes how later messages
    // are read.
    for (const MidiEvent& e : drained) translate(e, out);
    drained.clear();
    return out;
}

// A message passes through fixed stages, and each may end its journey: the script port filter, the
// 14-bit pairing, learning, and finally the match against the bindings. One message can add
// several commands or none.
void MidiManager::translate(const MidiEvent& e, std::vector<MidiCommand>& out) {
    const uint8_t hi = e.status >> 4;
    const uint8_t ch = e.status & 0x0F;
    const uint8_t type = messageType(hi);

    // Ports driven by a script: only what native bindings of the rack range claim stays here.
    bool claimed = false;
    if (isScriptedPort(e.port)) {
        if (e.status == 0xF0) {
            rawEvents.push_back(e);
            return;
        }
        // While a claimable action is being learned, presses and control changes are withheld from
        // the script so they can teach it.
        if (learnAction >= 0 && claimRange(learnAction) && (hi == 0x9 || hi == 0xB)) claimed = true;
        if (!claimed && type != 0) {
            for (const MidiBinding& b : bindings) {
                if (!claimRange(b.action) || b.type != type || b.channel != ch) continue;
                // The second test also claims the LSB of a bound controller: a binding on 7 claims
                // 39 too.
                if (b.data1 == e.data1 || (type == kMidiTypeControl && e.data1 == b.data1 + 32)) {
                    claimed = true;
                    break;
                }
            }
        }
        if (!claimed) {
            monitor.push(e);
            rawEvents.push_back(e);
            return;
        }
    }

    // Native handling of notes and control changes only.
    if (type == 0) return;

    // 14-bit LSB: the second half of a pair finishes its MSB's binding and nothing else.
    if (type == kMidiTypeControl && e.data1 >= 32 && e.data1 <= 63 && learnAction < 0) {
        // A binding on this very number takes precedence over reading it as an LSB.
        bool direct = false;
        for (const MidiBinding& b : bindings)
            if (matches(b, kMidiTypeControl, ch, e.data1)) {
                direct = true;
                break;
            }
        if (!direct) {
            bool paired = false;
            const uint8_t msbNumber = static_cast<uint8_t>(e.data1 - 32);
            for (MidiBinding& b : bindings) {
                if (!matches(b, kMidiTypeControl, ch, msbNumber)) continue;
                const MidiAction* a = actionRow(b.action);
                if (a == nullptr || a->kind != MidiActionKind::Absolute) continue;
                // A script port keeps its own controls: only the claimable range pairs there.
                if (claimed && !claimRange(b.action)) continue;
                paired = true;
                // The first LSB to arrive marks the binding as 14-bit.
                b.hiRes = true;
                if (b.shift && !shiftHeld) continue;
                const uint8_t msb = msbCache[static_cast<size_t>(ch) << 8 | b.data1];
                // MSB 64 with LSB 0 gives 8192 / 16383, about 0.5; 127 with 127 gives exactly 1.0.
                const float v = static_cast<float>(msb * 128 + e.data2) / 16383.0f;
                out.push_back({b.action, b.deck, false, absoluteValue(v, b, pitchInvert && !claimed), 0});
            }
            if (paired) return;
        }
    }

    monitor.push(e);

    // During learning every message that gets here is consumed, so the control being taught does
    // not also trigger its old action.
    if (learnAction >= 0) {
        const MidiAction* a = actionRow(learnAction);
        if (a == nullptr) return;
        bool teaches = false;
        if (a->kind != MidiActionKind::Button) teaches = type == kMidiTypeControl;
        else teaches = (hi == 0x9 && e.data2 > 0) || (type == kMidiTypeControl && e.data2 == 127);
        if (!teaches) return;
        MidiBinding b;
        b.action = learnAction;
        b.deck = learnDeck;
        b.type = type;
        b.channel = ch;
        b.data1 = e.data1;
        b.shift = learnShift;
        addBinding(b);
        learnDone = true;
        learnAction = -1;
        return;
    }

    // Stored even when nothing is bound, for the LSB that may follow. Channel 2, controller 7
    // lands at index 519.
    if (type == kMidiTypeControl) msbCache[static_cast<size_t>(ch) << 8 | e.data1] = e.data2;
    // With SHIFT held, a shifted binding on this message silences the plain ones on it.
    bool shiftLayer = false;
    if (shiftHeld)
        for (const MidiBinding& b : bindings)
            if (b.shift && matches(b, type, ch, e.data1)) {
                shiftLayer = true;
                break;
            }

    for (const MidiBinding& b : bindings) {
        if (!matches(b, type, ch, e.data1)) continue;
        const MidiAction* a = actionRow(b.action);
        if (a == nullptr) continue;
        bool fires = false;
        if (claimed) {
            if (!claimRange(b.action)) continue;
            fires = b.shift ? shiftHeld : !shiftLayer;
        } else {
            // The SHIFT action is exempt from that masking; otherwise its release could be
            // swallowed and shiftHeld would stay true.
            fires = b.shift ? shiftHeld : (b.action == kMidiActionShift || !shiftLayer);
        }
        if (!fires) continue;
        MidiCommand c{b.action, b.deck, false, 0.0f, 0};
        switch (a->kind) {
        case MidiActionKind::Absolute:
            c.value = absoluteValue(static_cast<float>(e.data2) / 127.0f, b, pitchInvert && !claimed);
            break;
        case MidiActionKind::Relative:
            // Mode 0 reads 65 as +1 and 63 as -1; the other mode reads 1 as +1 and 127 as -1.
            if (b.relMode == 0) c.delta = static_cast<int32_t>(e.data2) - 64;
            else c.delta = e.data2 < 64 ? static_cast<int32_t>(e.data2) : static_cast<int32_t>(e.data2) - 128;
            break;
        case MidiActionKind::Button:
            // A note-on with velocity 0 is a release, and a note-off keeps the default false.
            if (hi == 0x9) c.pressed = e.data2 > 0;
            else if (type == kMidiTypeControl) c.pressed = e.data2 > 63;
            if (b.action == kMidiActionShift) shiftHeld = c.pressed;
            break;
        }
        out.push_back(c);
    }
}

void MidiManager::addBinding(const MidiBinding& b) {
    const bool deckMatters = perDeck(b.action);
    // Within one layer this drops whatever used the same message and the action's former control,
    // leaving the other layer alone.
    std::erase_if(bindings, [&](const MidiBinding& o) {
        if (o.shift != b.shift) return false;
        if (matches(o, b.type, b.channel, b.data1)) return true;
        return o.action == b.action && (!deckMatters || o.deck == b.deck);
    });
    bindings.push_back(b);
    save();
}

void MidiManager::removeBinding(int32_t action, int32_t deck) {
    const bool deckMatters = perDeck(action);
    // Removes the action from both SHIFT layers.
    std::erase_if(bindings, [&](const MidiBinding& o) { return o.action == action && (!deckMatters || o.deck == deck); });
    save();
}

// Returns a copy of the first match in list order, from either layer.
std::optional<MidiBinding> MidiManager::findBinding(int32_t action, int32_t deck) const {
    const bool deckMatters = perDeck(action);
    for (const MidiBinding& b : bindings)
        if (b.action == action && (!deckMatters || b.deck == deck)) return b;
    return std::nullopt;
}

// Each pair is reported once, so three different actions on one message give three conflicts.
// addBinding never creates such pairs.
std::vector<MidiConflict> MidiManager::findConflicts() const {
    std::vector<MidiConflict> out;
    for (size_t i = 0; i < bindings.size(); ++i) {
        for (size_t j = i + 1; j < bindings.size(); ++j) {
            const MidiBinding& a = bindings[i];
            const MidiBinding& b = bindings[j];
            if (!matches(a, b.type, b.channel, b.data1) || a.shift != b.shift) continue;
            if (a.action == b.action && a.deck == b.deck) continue;
            out.push_back({a.action, a.deck, b.action, b.deck, a.type, a.channel, a.data1, static_cast<uint8_t>(a.shift)});
        }
    }
    return out;
}

void MidiManager::setLed(int32_t action, int32_t deck, bool on) {
    // Leaves before touching the cache, so a state that was never sent is not remembered as sent.
    if (outputs.empty() || bindings.empty()) return;
    const uint8_t velocity = on && leds ? 127 : 0;
    const bool deckMatters = perDeck(action);
    for (const MidiBinding& b : bindings) {
        if (b.action != action || b.type != kMidiTypeNote || b.shift || (deckMatters && b.deck != deck)) continue;
        // A binding read from a hand-edited file may hold numbers no message carries: no light.
        if (b.channel > 15 || b.data1 > 127) continue;
        // The key packs status and note: channel 1, note 5 becomes 0x9105, which clearLeds splits
        // again.
        const int32_t key = (0x90 | b.channel) << 8 | b.data1;
        auto it = ledCache.find(key);
        if (it != ledCache.end() && it->second == velocity) continue;
        ledCache[key] = velocity;
        sendToOutputs(static_cast<uint8_t>(0x90 | b.channel), b.data1, velocity);
    }
}

void MidiManager::clearLeds() {
    for (const auto& [key, velocity] : ledCache)
        if (velocity != 0) sendToOutputs(static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key & 0xFF), 0);
    // With the cache empty, the next setLed sends its state even if it is unchanged.
    ledCache.clear();
}

} // namespace zol
