// The fixed tags and colour tags of the track menu ("Etiquetas y color") and the rule that adds
// a tag to a track's tag text. The menu itself is App::trackContextMenu (track_menu.cpp).
// Pure; any thread.
#pragma once

#include <array>
#include <string>

namespace zol {

inline constexpr std::array<const char*, 5> kTrackTagNames = {"Apertura", "Vocal", "Subidón", "Cierre", "Techno"};
// Index i is the value stored in trackColors; 0 draws no stripe.
inline constexpr std::array<const char*, 5> kTrackColourNames = {"Sin color", "Turquesa", "Ámbar", "Violeta", "Coral"};

// Appends tag to the ", "-joined text unless the folded text already holds the folded tag
// (so "Vocal" is not added to "vocales fuertes"). True when the text changed.
bool appendTrackTag(std::string& tags, const std::string& tag);

}  // namespace zol
