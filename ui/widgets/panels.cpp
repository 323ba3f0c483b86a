/*
 * Draws panel backgrounds, glowing frames and text, and text chips into a given ImDrawList, and
 * opens the child windows that hold panel content. Sizes scale with unit(), and the palette's glow
 * is read on each call, so a theme change shows on the next draw. Draw order matters: fills come
 * before the sheens, borders and texts that lie on them.
 */
#include "ui/widgets/panels.h"

#include <algorithm>
#include <cfloat>

#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

// The cast drops the fraction and the clamp keeps the result a valid alpha byte: 55 x 0.5 gives
// 27, and 55 x 6 is held at 255.
int scaledAlpha(float a) { return std::clamp(static_cast<int>(a), 0, 255); }

}  // namespace

void drawPanel(ImDrawList* dl, ImVec2 min, ImVec2 max, float largestRadius, Color fill,
               Color border) {
    const float u = unit();
    const float r = std::max(0.0f, std::min(palette.panelRounding * u, largestRadius));
    const float h = max.y - min.y;
    dl->AddRectFilled(min, max, fill, r);
    // The sheen has square corners, so it is inset by r on both sides to stay out of the rounded
    // ones. At u = 1 it fades out 10 pixels down a 50 pixel panel, and at the 18 pixel cap on a
    // 200 pixel one.
    if (h > 24.0f * u) {
        dl->AddRectFilledMultiColor(ImVec2(min.x + r, min.y + 1.0f),
                                    ImVec2(max.x - r, min.y + std::min(0.2f * h, 18.0f * u)),
                                    0x07FFFFFFu, 0x07FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu);
    }
    dl->AddRect(min, max, border, r, 0, 1.0f);
}

void drawGlowFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, Color color, float radius,
                   float strength, Color fill) {
    if (palette.glow < 0.3f) {
        drawPanel(dl, min, max, radius, fill, lerpColor(palette.border, color, 0.22f));
        return;
    }
    const float g = palette.glow * strength;
    const float u = unit();
    if (g > 0.05f) {
        const float ringAlpha[4] = {0.0f, 38.0f, 20.0f, 10.0f};
        // Rings run from the outermost, faintest one inwards; entry 0 only lets k index the table.
        // Ring width equals the 2.2u step, so neighbours meet without a gap, and the radius grows
        // along to keep corners concentric.
        for (int k = 3; k >= 1; --k) {
            const float grow = static_cast<float>(k) * 2.2f * u;
            dl->AddRect(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                        withAlpha(color, std::min(static_cast<int>(ringAlpha[k] * g), 255)),
                        grow + radius, 0, 2.2f * u);
        }
        dl->AddRectFilled(min, max, fill, radius);
        const float h = max.y - min.y;
        const Color sheenTop = withAlpha(color, std::min(static_cast<int>(18.0f * g), 255));
        const Color sheenBottom = withAlpha(color, 0);
        dl->AddRectFilledMultiColor(ImVec2(min.x + radius, min.y + 1.0f),
                                    ImVec2(max.x - radius, min.y + std::min(0.3f * h, 40.0f * u)),
                                    sheenTop, sheenTop, sheenBottom, sheenBottom);
        dl->AddRect(min, max, withAlpha(color, std::min(static_cast<int>(100.0f * g + 120.0f), 255)),
                    radius, 0, 1.4f * u);
    } else {
        dl->AddRectFilled(min, max, fill, radius);
        dl->AddRect(min, max, lerpColor(palette.border, color, 0.25f), radius, 0, 1.0f);
    }
}

void drawGlowText(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, Color color,
                  const char* text, float strength) {
    if (text == nullptr) return;
    if (font == nullptr) font = ImGui::GetFont();
    const float u = unit();
    const float g = strength * palette.glow;
    // Four faint copies shifted 1.5u left, right, up and down make the halo beneath the sharp
    // text.
    if (g > 0.3f) {
        const Color halo = withAlpha(color, scaledAlpha(55.0f * g));
        const ImVec2 offsets[4] = {{-1.5f * u, 0.0f}, {1.5f * u, 0.0f}, {0.0f, -1.5f * u}, {0.0f, 1.5f * u}};
        for (const ImVec2& o : offsets) {
            dl->AddText(font, size, ImVec2(pos.x + o.x, pos.y + o.y), halo, text);
        }
    }
    // Tests the theme's glow alone, so a weak strength drops the halo but keeps the two passes:
    // near-opaque palette text, then the colour over it at 150 of 255.
    if (palette.glow > 0.3f) {
        dl->AddText(font, size, pos, withAlpha(palette.text, 235), text);
        dl->AddText(font, size, pos, withAlpha(color, 150), text);
    } else {
        dl->AddText(font, size, pos, color, text);
    }
}

float chipWidth(float height, const char* text, ImFont* font, float fontSize) {
    if (font == nullptr) font = ImGui::GetFont();
    const float fs = fontSize > 0.0f ? fontSize : 0.68f * height;
    // The 0.7 x height is split between both sides: a 20 pixel chip has 7 pixels left and right of
    // its text.
    return 0.7f * height + textWidth(font, fs, text ? text : "");
}

float drawChip(ImDrawList* dl, ImVec2 pos, float height, const char* text, Color color,
               bool filled, ImFont* font, float fontSize) {
    if (font == nullptr) font = ImGui::GetFont();
    if (text == nullptr) text = "";
    const float fs = fontSize > 0.0f ? fontSize : 0.68f * height;
    // Passing the resolved font and size makes chipWidth measure exactly the text drawn below.
    const float width = chipWidth(height, text, font, fs);
    const ImVec2 max(pos.x + width, pos.y + height);
    const float r = 4.0f * unit();
    Color textColor = color;
    if (filled) {
        dl->AddRectFilled(pos, max, color, r);
        textColor = textColorOn(color);
    } else {
        dl->AddRectFilled(pos, max, withAlpha(color, 26), r);
        dl->AddRect(pos, max, withAlpha(color, 200), r, 0, 1.0f);
    }
    const ImVec2 ts = font->CalcTextSizeA(fs, FLT_MAX, 0.0f, text);
    dl->AddText(font, fs, ImVec2(pos.x + (width - ts.x) * 0.5f, pos.y + (height - ts.y) * 0.5f),
                textColor, text);
    return width;
}

bool beginPanelChild(const char* id, ImVec2 min, ImVec2 max, float padding) {
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
    const bool open = ImGui::BeginChild(id, ImVec2(max.x - min.x, max.y - min.y), ImGuiChildFlags_AlwaysUseWindowPadding,
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                            ImGuiWindowFlags_NoScrollWithMouse);
    // BeginChild has taken the padding by now; popping here keeps it off windows the caller opens
    // inside.
    ImGui::PopStyleVar();
    // Dear ImGui needs an EndChild for each BeginChild, even one that returned false.
    if (!open) ImGui::EndChild();
    return open;
}

}  // namespace zol::ui
