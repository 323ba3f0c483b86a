// The records of learned MIDI bindings and of translated input: a binding ties one note or
// control change to a native action, a command is one translated message for the dispatch, a
// conflict is two bindings on one message. The translation itself, learning, editing and the
// LED feedback are MidiManager methods defined in midi_bindings.cpp (UI thread).
#pragma once

#include <cstdint>

namespace zol {

constexpr uint8_t kMidiTypeNote = 9;
constexpr uint8_t kMidiTypeControl = 11;

struct MidiBinding {
    int32_t action = 0;       // row of the action table
    int32_t deck = 0;         // 0 deck A, 1 deck B; for a global action the deck it was learned with
    uint8_t type = kMidiTypeNote;
    uint8_t channel = 0;
    uint8_t data1 = 0;        // note or controller number
    int32_t relMode = 0;      // 0 offset around 64, otherwise two's complement
    bool invert = false;
    bool shift = false;       // SHIFT layer
    bool hiRes = false;       // 14-bit pairs (MSB on data1, LSB on data1 + 32)

    bool operator==(const MidiBinding&) const = default;
};

struct MidiCommand {
    int32_t action = 0;
    int32_t deck = 0;
    bool pressed = false;     // Button actions
    float value = 0.0f;       // Absolute actions, 0..1
    int32_t delta = 0;        // Relative actions, signed ticks
};

struct MidiConflict {
    int32_t actionA = 0;
    int32_t deckA = 0;
    int32_t actionB = 0;
    int32_t deckB = 0;
    uint8_t type = 0;
    uint8_t channel = 0;
    uint8_t data1 = 0;
    uint8_t shift = 0;
};

} // namespace zol
