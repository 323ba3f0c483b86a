// The about box "Acerca de DJ Brumo Quintes" (logo, what the program is, its licence, the
// libraries it is built with and the data folder) and the modal "Plato en reproducción" that
// asks before a track is loaded onto a playing deck. The App draws them through App::drawAbout
// and App::confirmLoadOnPlayingDeck (ui/windows/about_box.cpp). UI thread only.
#pragma once

#include <string>

namespace zol::ui {

// The components this build links or embeds, each with its licence, in display order.
int aboutComponentCount();
const char* aboutComponentLine(int index);

inline constexpr const char* kAboutTitle = "Acerca de DJ Brumo Quintes";
inline constexpr const char* kAboutWhat = "Aplicación de DJ para Linux (64 bits).";
inline constexpr const char* kAboutLicence =
    "Se distribuye bajo la Licencia Pública General de GNU (GPL), versión 2 o posterior.";
inline constexpr const char* kAboutVersion = "0.11.3";

inline constexpr const char* kLoadConfirmTitle = "Plato en reproducción";

enum class LoadConfirmChoice { None, Load, Cancel };

// The modal for a pending deck (0 A, 1 B; negative: nothing pending). Opens itself when a deck
// is pending; returns the user's answer in the frame it was given (the popup then closes).
// fileName: the pending file's name without its folder (UTF-8).
LoadConfirmChoice drawLoadConfirmation(int pendingDeck, const std::string& fileName);

}  // namespace zol::ui
