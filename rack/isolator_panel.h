// Texts and marker positions of the isolator's band knobs.
#pragma once

#include <string>

namespace zol {

// "Corte total" when killed or at 0.002 or below, else "%+.1f dB" by the band knob's gain law.
std::string isolatorBandText(float knob, bool killed);
// Knob position of a linear band gain: cube root up to 1, decibels above.
float isolatorKnobForGain(float gain);

} // namespace zol
