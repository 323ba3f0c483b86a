// The learn wizard's fixed list of controls: the same 22 steps for deck A and for deck B, then
// four global ones on deck 0.
#pragma once
#include "midi/soft_takeover.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

struct WizardStep {
    int32_t action = 0;  // native action index
    int32_t deck = 0;
    std::string text;    // what the user is asked to do
    bool optional = false;
};

constexpr size_t kWizardStepCount = 48;

// The 48 steps, built on first use.
const std::vector<WizardStep>& wizardSteps();

// Whether the assignments row of `action` is lit: less than 0.4 s since the later of its two
// activity stamps (deck A and deck B).
bool midiRowActive(const std::array<double, kMidiSlotCount>& activity, int32_t action, double now);

} // namespace zol
