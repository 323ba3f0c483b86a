/*
 * Measures, centres and shortens text with Dear ImGui's CalcTextSizeA, without a wrap width, so
 * measured and drawn widths agree for the same font and size. ellipsize relies on utf8DropLast to
 * find where characters begin.
 */
#include "ui/widgets/text_helpers.h"

#include "app/text.h"

#include <cfloat>

namespace zol::ui {

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

float widthOf(ImFont* font, float size, const char* begin, const char* end) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
}

}  // namespace

float textWidth(ImFont* font, float size, const char* text) {
    return (font ? font : ImGui::GetFont())->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
}

float textWidth(ImFont* font, float size, const std::string& text) {
    return textWidth(font, size, text.c_str());
}

void textCentered(ImDrawList* dl, ImVec2 min, ImVec2 max, Color color, const char* text,
                  ImFont* font, float fontSize) {
    if (text == nullptr) return;
    if (font == nullptr) font = ImGui::GetFont();
    const float fs = fontSize > 0.0f ? fontSize : ImGui::GetFontSize();
    const ImVec2 ts = font->CalcTextSizeA(fs, FLT_MAX, 0.0f, text);
    dl->AddText(font, fs, ImVec2((min.x + max.x - ts.x) * 0.5f, (min.y + max.y - ts.y) * 0.5f), color,
                text);
}

std::string ellipsize(const std::string& text, float maxWidth, ImFont* font, float fontSize) {
    // Written as a negation so that a NaN width also ends here.
    if (!(maxWidth > 0.0f)) return std::string();
    if (font == nullptr) font = ImGui::GetFont();
    const float fs = fontSize > 0.0f ? fontSize : ImGui::GetFontSize();
    if (widthOf(font, fs, text.data(), text.data() + text.size()) <= maxWidth) return text;
    std::string work;
    std::size_t length = text.size();
    // Each pass cuts one more character from the original and measures the rest with the ellipsis:
    // abcd tries abc…, ab…, a… and then … alone. The cost is one measurement per dropped
    // character.
    while (length > 0) {
        length = utf8DropLast(text, length);
        work.assign(text, 0, length);
        work += kEllipsis;
        if (widthOf(font, fs, work.data(), work.data() + work.size()) <= maxWidth) return work;
    }
    // Even the bare ellipsis was too wide; it is returned all the same.
    return kEllipsis;
}

}  // namespace zol::ui
