// Helpers the lab's track lists share while they draw: the deck tag of a row (prefix, row tint
// and title colour). The send-to-playlist line is App::sendToPlaylistWidget (send_widget.cpp).
// UI thread, inside App::drawMixLab (library.mutex held); deckStateTag reads the decks of
// mixLabFrame and must be called while a table row is being drawn.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

// The name with "[DECK A] ", "[DECK B ▶] ", "[DECK A+B] "... in front when the path is loaded on
// a deck, the row tinted in the deck's colour; colour is always written (text colour otherwise).
std::string deckStateTag(const std::wstring& path, const std::string& name, uint32_t& colour);

} // namespace zol
