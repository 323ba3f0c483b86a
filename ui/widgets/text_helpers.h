// Text placed in a rectangle and text shortened with an ellipsis to fit a width. The cut never
// splits a UTF-8 sequence. UI thread only (measures with Dear ImGui fonts).
#pragma once

#include <string>

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// The width of text on one line in a face at a size; font null: the current one.
float textWidth(ImFont* font, float size, const char* text);
float textWidth(ImFont* font, float size, const std::string& text);

// font null / fontSize <= 0: the current ones.
void textCentered(ImDrawList* dl, ImVec2 min, ImVec2 max, Color color, const char* text,
                  ImFont* font = nullptr, float fontSize = 0.0f);

// The text unchanged when it fits maxWidth, else its longest head of whole characters that fits
// with "…" after it ("…" alone at worst); empty for a maxWidth of 0 or less.
std::string ellipsize(const std::string& text, float maxWidth, ImFont* font = nullptr,
                      float fontSize = 0.0f);

}  // namespace zol::ui
