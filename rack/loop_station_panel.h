// Texts of the loop station panel.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

// The state line for a loop-station state ("VACÍA · GRABAR 2 COMPASES", "SONANDO"…).
std::string loopStateText(int32_t state, int32_t bars, int32_t recordedBars, bool deckStopped);
// "2 compases · 124.0 BPM · 3.87 s · 1 capa", with " · velocidad 1.050×" when not at speed 1.
std::string loopDetailText(int32_t bars, double bpm, float seconds, int32_t layers, float speed);

} // namespace zol
