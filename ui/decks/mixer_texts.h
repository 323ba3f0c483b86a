// The mixer column's arithmetic and tooltip texts: the equaliser and fader laws as the user reads
// them in dB, the colour-effect kinds with their names and the knob's dead zone. Stateless; any
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace zol::ui {

struct ColorFxKindInfo {
    const char* menuText;   // "Filter (filtro)"
    const char* shortName;  // "FILTER"
    const char* tooltip;
};
inline constexpr int kColorFxKindCount = 4;
// Kinds outside 0..3 show as the nearest one.
int32_t clampColorFxKind(int32_t kind);
const ColorFxKindInfo& colorFxKind(int32_t kind);

// The knob values around the centre that count as "off": stored as exactly 0.
inline constexpr float kColorFxDeadZone = 0.02f;
float colorFxDeadZone(float value);
// "Filtro paso bajo 50 %", "SPACE 30 % (derecha)", "Filter (filtro): en el centro (sin efecto)".
std::string colorFxDescription(int32_t kind, float value);

// Linear gain of an equaliser band: (2v)^3 up to 0.5, then up to +6 dB at 1.
double eqBandGain(float value);
// "Agudos +0.0 dB · doble clic: 0 dB" or "Graves: corte total · doble clic: 0 dB".
std::string eqTooltip(const char* bandName, float value);
// "Ganancia +1.5 dB · doble clic: 0".
std::string gainTooltip(float db);
// "-4 dB" or "silencio" for the channel fader (quadratic law).
std::string faderLevelText(float value);
std::string faderTooltip(int deck, float value);

}  // namespace zol::ui
