// The twelve built-in colour themes and the palette of the theme in use, which every view reads
// each frame. applyTheme also brings Dear ImGui's style colours and roundings in line, so stock
// windows, tables and popups match the program's own drawing. UI thread only.
#pragma once

#include "ui/widgets/color.h"

namespace zol::ui {

// The colours and sizes a theme sets; the palette holds one copy of them.
struct Palette {
    Color windowBg;
    Color panelBg;
    Color frameBg;
    Color border;
    Color text;
    Color textDim;
    Color accent;   // also deck A
    Color accent2;  // also deck B
    Color accent3;
    Color good;
    Color caution;
    Color danger;
    Color bgTintLeft;
    Color bgTintRight;
    Color waveLow;
    Color waveMid;
    Color waveHigh;
    Color waveBg;
    float glow;           // 0 = flat look
    float panelRounding;  // pixels at interface scale 1
    float frameRounding;  // pixels at interface scale 1
};

struct Theme {
    const char* name;         // UTF-8, shown in the theme pickers
    const char* description;  // UTF-8, shown under the name
    Palette colors;
};

constexpr int kDefaultTheme = 5;

// Written only by applyTheme.
extern Palette palette;

int themeCount();
// Negative indices give theme 0, indices past the end the last theme.
const Theme& themeAt(int index);
int currentThemeIndex();
const Theme& currentTheme();

// Makes a theme current (index clamped): copies it into the palette and, when a Dear ImGui
// context exists, sets the style's roundings (scaled by the style's FontScaleDpi) and colours.
void applyTheme(int index);

}  // namespace zol::ui
