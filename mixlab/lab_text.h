// Shown forms of the lab's texts: a few of its symbols (the pause sign, the palette) are missing
// from some font sets, and Dear ImGui would draw "?" for them. Each is swapped for a look-alike
// the font has, only when the font lacks it; the texts themselves stay as they are everywhere
// else. UI thread only, between NewFrame and Render.
#pragma once

#include <string>

struct ImFont;

namespace zol {

// font null: the current font.
std::string labShownText(const std::string& text, ImFont* font = nullptr);

// The artist cell of the lab's tables: dimmed on a plain row, in the full text colour on a row
// drawn highlighted (selected, under the pointer or tinted for a deck's track), whose background
// the dim colour nearly matches.
void labArtistCell(const std::string& artist, bool highlighted);

} // namespace zol
