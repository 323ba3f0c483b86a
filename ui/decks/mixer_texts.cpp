#include "ui/decks/mixer_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zol::ui {

namespace {

constexpr ColorFxKindInfo kKinds[kColorFxKindCount] = {
    {"Filter (filtro)", "FILTER", "El filtro de siempre: a la izquierda paso bajo, a la derecha paso alto."},
    {"Space (reverb)", "SPACE",
     "Reverb: a la derecha sin graves, a la izquierda sin agudos. Al volver al centro la cola se apaga sola."},
    {"Noise (ruido)", "NOISE", "Ruido blanco: a la derecha más fino y agudo, a la izquierda más oscuro. Para subidas."},
    {"Crush (sonido roto)", "CRUSH",
     "Sonido roto (menos bits): a la izquierda con distorsión, a la derecha quitando graves."},
};

// Results longer than 255 bytes are cut, not overrun. Strings must be passed as C strings, since
// the arguments go straight to snprintf.
std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// The floor avoids the logarithm of zero: silence reads -180 dB instead of minus infinity.
double toDb(double linear) { return linear > 1e-9 ? 20.0 * std::log10(linear) : -180.0; }

}  // namespace

int32_t clampColorFxKind(int32_t kind) { return std::clamp<int32_t>(kind, 0, kColorFxKindCount - 1); }

const ColorFxKindInfo& colorFxKind(int32_t kind) { return kKinds[clampColorFxKind(kind)]; }

float colorFxDeadZone(float value) {
    if (!std::isfinite(value)) return 0.0f;
    value = std::clamp(value, -1.0f, 1.0f);
    // Values inside the zone snap to exactly 0; those outside stay unchanged and aren't rescaled.
    return std::fabs(value) < kColorFxDeadZone ? 0.0f : value;
}

std::string colorFxDescription(int32_t kind, float value) {
    const ColorFxKindInfo& k = colorFxKind(kind);
    const float v = std::isfinite(value) ? value : 0.0f;
    const float m = std::fabs(v);
    // The same threshold as colorFxDeadZone, so the text says there is no effect exactly where the
    // stored value would be 0.
    if (m < kColorFxDeadZone) return format("%s: en el centro (sin efecto)", k.menuText);
    if (clampColorFxKind(kind) == 0)
        return format(v < 0 ? "Filtro paso bajo %.0f %%" : "Filtro paso alto %.0f %%", double(m) * 100.0);
    return format("%s %.0f %% %s", k.shortName, double(m) * 100.0, v < 0 ? "(izquierda)" : "(derecha)");
}

double eqBandGain(float value) {
    const double v = std::isfinite(value) ? std::clamp(double(value), 0.0, 1.0) : 0.5;
    // Cubic below the middle, linear in dB above it, meeting at gain 1: 0.25 gives 0.125 (about
    // -18 dB), 0.75 gives +3 dB and 1 gives +6 dB.
    if (v <= 0.5) return std::pow(2.0 * v, 3.0);
    return std::pow(10.0, (v - 0.5) * 2.0 * 6.0 / 20.0);
}

std::string eqTooltip(const char* bandName, float value) {
    const double g = eqBandGain(value);
    // Reached below a position of about 0.04, where a dB figure would say little.
    if (g < 0.0005) return format("%s: corte total · doble clic: 0 dB", bandName);
    return format("%s %+.1f dB · doble clic: 0 dB", bandName, toDb(g));
}

std::string gainTooltip(float db) { return format("Ganancia %+.1f dB · doble clic: 0", std::isfinite(db) ? double(db) : 0.0); }

std::string faderLevelText(float value) {
    if (!std::isfinite(value) || value < 0.001f) return "silencio";
    const double v = std::min(double(value), 1.0);
    // The level is the square of the position: 0.5 gives 0.25, shown as -12 dB.
    return format("%d dB", static_cast<int>(std::lround(toDb(v * v))));
}

std::string faderTooltip(int deck, float value) {
    return format("Volumen del canal %s: %s · doble clic: posición por defecto", deck == 0 ? "A" : "B",
                  faderLevelText(value).c_str());
}

}  // namespace zol::ui
