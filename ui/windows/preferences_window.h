// The window "Preferencias": the settings that are not edited elsewhere in the interface. Each
// control writes its Settings value at once; the file follows with the periodic save and the
// save at shutdown. App::drawPreferences (ui/windows/preferences_window.cpp) draws it; the choices that
// need arithmetic are here so they can be checked without a window. UI thread only.
#pragma once

namespace zol::ui {

// Bounds of the analysis tempo range that the settings file keeps at the next start: the
// lower end 40..150, the upper end at least 30 above it and at most 250.
constexpr double kTempoLowest = 40.0;
constexpr double kTempoLowestMaximum = 150.0;
constexpr double kTempoHighest = 250.0;
constexpr double kTempoMinimumSpan = 30.0;

// A drag of the range to (newMin, newMax): the stored pair, within the bounds above.
void tempoRangeAfterEdit(double newMin, double newMax, double& minBpm, double& maxBpm);

// Item of "Tamaño de la interfaz" shown for a uiScale (item 1, 100 %, for other values).
int uiScaleItem(int uiScale);
// Item of "Filas de la lista" shown: rowDensity, or compactRows while rowDensity is negative.
int rowDensityItem(int rowDensity, bool compactRows);
// The end-of-track warning slider's format for a value.
const char* endWarningFormat(int seconds);

}  // namespace zol::ui
