#include "mixlab/lab_text.h"

#include <imgui.h>

#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

namespace zol {

namespace {

struct Swap {
    const char* symbol;
    ImWchar codePoint;
    const char* lookAlike;
};

// Pause sign → two heavy bars; palette → a half-filled circle; stop sign → a black square;
// magnifier → a bullseye; refresh arrows → a clockwise open circle arrow.
constexpr Swap kSwaps[] = {
    {"\xE2\x8F\xB8", 0x23F8, "\xE2\x9D\x9A\xE2\x9D\x9A"},
    {"\xF0\x9F\x8E\xA8", 0x1F3A8, "\xE2\x97\x90"},
    {"\xE2\x8F\xB9", 0x23F9, "\xE2\x96\xA0"},
    {"\xF0\x9F\x94\x8D", 0x1F50D, "\xE2\x97\x8E"},
    {"\xF0\x9F\x94\x84", 0x1F504, "\xE2\x86\xBB"},
};

} // namespace

std::string labShownText(const std::string& text, ImFont* font) {
    if (!font) font = ImGui::GetFont();
    std::string out = text;
    for (const Swap& s : kSwaps) {
        size_t at = out.find(s.symbol);
        if (at == std::string::npos) continue;
        if (font && font->IsGlyphInFont(s.codePoint)) continue;
        for (; at != std::string::npos; at = out.find(s.symbol, at)) {
            out.replace(at, std::string(s.symbol).size(), s.lookAlike);
            at += std::string(s.lookAlike).size();
        }
    }
    return out;
}

void labArtistCell(const std::string& artist, bool highlighted) {
    const ui::Color colour = highlighted ? ui::palette.text : ui::palette.textDim;
    ImGui::TextColored(ui::toVec4(colour), "%s", artist.c_str());
}

} // namespace zol
