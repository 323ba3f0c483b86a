// The top bar of the main window (logo, page tabs, master meters and volume, audio button,
// record button, settings menu) and its view menu "Vista y diseño". The App draws it through
// App::drawTopBar and App::drawViewMenu (ui/windows/top_bar.cpp); the pieces of arithmetic it rests on
// are here so they can be checked without a window. UI thread only.
#pragma once

#include <string>

namespace zol {
struct Settings;
}

namespace zol::ui {

struct PageTab {
    const char* label;
    int page;  // App::mainView
    const char* tooltip;
};
constexpr int kPageTabCount = 4;
const PageTab& pageTab(int index);
// The stems tab's label: with a count when jobs are queued or running.
std::string stemsTabLabel(int openJobs);

// Left edge of the page tabs: centred in the window when they fit, pushed left of the controls
// (right edge e), never over the logo (width logoW).
float pageTabsLeft(float x, float w, float u, float logoW, float e, float tabsWidth);

// The settings button's tooltip and its controller item, which say whether a MIDI input is open.
const char* settingsButtonTooltip(bool midiInputOpen);
const char* controllerMenuLabel(bool midiInputOpen);

// Master volume v (0..1) in dB as the tooltip shows it: 20 log10(v^2), -180 for silence.
float masterVolumeDb(float v);

// The interface sizes offered, in percent.
constexpr int kUiScaleCount = 5;
constexpr int kUiScales[kUiScaleCount] = {90, 100, 110, 125, 150};

// "Restablecer tamaños": every stored zone size back to automatic and the decks unfolded.
void resetLayoutSizes(Settings& s);

}  // namespace zol::ui
