/*
 * Takes input through ordinary Dear ImGui items and paints the look over them with the window's
 * draw list. button does the shared work for text, and iconLabelButton builds on it by passing an
 * id without visible text and then drawing into the rectangle of the item just placed.
 * tintedButton instead lets ImGui draw and only swaps style colours, while starRating uses one hit
 * area for all five stars. Nothing is kept between calls, so the caller passes the current on,
 * selected or rating value each frame, and the disabled and colour stacks are balanced before
 * returning.
 */
#include "ui/widgets/buttons.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

// Scales an alpha value and caps it at 255, e.g. 238 at 0.4 gives 95. There is no lower limit, so
// v must not be negative.
int alphaOf(float v, float base) { return std::min(static_cast<int>(base * v), 255); }

// End of the visible part of an ImGui label (before "##").
const char* visibleEnd(const char* label) {
    // Points into the label itself, with no copy: for "M##m" it is just after the M, and for
    // "##sp" it equals label, which means no visible text.
    const char* hidden = std::strstr(label, "##");
    return hidden ? hidden : label + std::strlen(label);
}

// Draws the visible label centred in the button. The first line has full size and color, later
// ones 0.8 of the size and dimColor, and a line that is too wide is shrunk instead of cut.
void drawButtonText(ImDrawList* dl, const char* label, ImVec2 pos, ImVec2 size, ImFont* font,
                    float s, Color color, Color dimColor, float u) {
    const char* end = visibleEnd(label);
    int lines = 1;
    for (const char* p = label; p < end; ++p) lines += (*p == '\n') ? 1 : 0;
    const float lineH = 1.05f * s;
    // Centres the block using the full line pitch for each line. With s = 20, two lines take 42,
    // so in a button 60 high the text starts 9 below the top.
    float top = pos.y + (size.y - static_cast<float>(lines) * lineH) * 0.5f;
    const char* begin = label;
    for (int i = 0; i < lines; ++i) {
        // The search stops at end, so a newline in the hidden id part is never taken as a line
        // break. The last line finds none and runs to end.
        const char* stop = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
        if (stop == nullptr) stop = end;
        float lineSize = (i == 0) ? s : 0.8f * s;
        float width = font->CalcTextSizeA(lineSize, FLT_MAX, 0.0f, begin, stop).x;
        // Leaves 4u free on each side. Text 120 wide in a room of 90 gets k = 0.75, so size 16
        // becomes 12. The minimum of 1 keeps the font size positive in a very narrow button.
        const float room = size.x - 8.0f * u;
        if (width > room && width > 0.0f) {
            const float k = std::max(room, 1.0f) / width;
            lineSize *= k;
            width *= k;
        }
        dl->AddText(font, lineSize, ImVec2(pos.x + (size.x - width) * 0.5f, top),
                    i == 0 ? color : dimColor, begin, stop);
        top += lineH;
        begin = stop + 1;
    }
}

}  // namespace

bool button(const char* label, Color accent, bool on, ImVec2 size, bool enabled, ImFont* font,
            float fontSize) {
    if (!enabled) ImGui::BeginDisabled();
    // Draw list calls take their colours as given and ignore ImGui's disabled fading, so the
    // dimming has to be worked into the alphas here.
    const float v = enabled ? 1.0f : 0.4f;
    const float u = unit();
    // Resolved before the item is placed, because InvisibleButton does not accept a zero size. The
    // true argument leaves the text after "##" out of the width.
    if (size.x <= 0.0f) {
        size.x = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    }
    if (size.y <= 0.0f) size.y = ImGui::GetFrameHeight();
    // Read before InvisibleButton, which moves the cursor on.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(label, size);
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    const float r = palette.frameRounding * u;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    if (on) {
        if (palette.glow > 0.3f) {
            dl->AddRect(ImVec2(pos.x - 2 * u, pos.y - 2 * u), ImVec2(max.x + 2 * u, max.y + 2 * u),
                        withAlpha(accent, alphaOf(v * palette.glow, 60.0f)), r + 2 * u, 0, 3 * u);
        }
        // Pressing lowers the alpha to 200, hovering raises it from 238 to 250. A lit but disabled
        // button comes out at 95.
        const int a = pressed ? alphaOf(v, 200.0f) : alphaOf(v, hovered ? 250.0f : 238.0f);
        const Color topTone = withAlpha(lerpColor(accent, 0xFFFFFFFFu, pressed ? 0.0f : 0.1f), a);
        const Color baseTone = withAlpha(lerpColor(accent, 0xFF000000u, 0.12f), a);
        dl->AddRectFilled(pos, max, baseTone, r);
        // A lighter sheen over the top 55 %, ending in baseTone so that it blends into the fill
        // below. This call cannot round corners, so the rectangle is inset to stay clear of them.
        dl->AddRectFilledMultiColor(ImVec2(pos.x + 0.3f * r, pos.y + 1.0f),
                                    ImVec2(max.x - 0.3f * r, pos.y + 0.55f * size.y), topTone,
                                    topTone, baseTone, baseTone);
    } else if (enabled) {
        Color fill = palette.frameBg;
        if (pressed) {
            fill = lerpColor(palette.frameBg, palette.windowBg, 0.45f);
        } else if (hovered) {
            fill = lerpColor(palette.frameBg, accent, 0.1f);
        }
        dl->AddRectFilled(pos, max, withAlpha(fill, 255), r);
        const Color outline =
            (pressed || hovered) ? lerpColor(palette.border, accent, 0.75f) : palette.border;
        dl->AddRect(pos, max, outline, r, 0, u);
    } else {
        dl->AddRectFilled(pos, max, withAlpha(palette.frameBg, 140), r);
    }

    ImFont* f = font ? font : ImGui::GetFont();
    const float s = fontSize > 0.0f ? fontSize : ImGui::GetFontSize();
    const Color base = on ? textColorOn(accent) : palette.text;
    const Color first = withAlpha(base, on ? alphaOf(v, 255.0f) : alphaOf(v, 235.0f));
    const Color further = withAlpha(base, alphaOf(v, 190.0f));
    drawButtonText(dl, label, pos, size, f, s, first, further, u);

    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

bool iconButton(const char* id, Icon icon, ImVec2 size, Color accent, bool selected, bool enabled,
                float iconScale) {
    if (!enabled) ImGui::BeginDisabled();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    const float r = palette.frameRounding * unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Color dim = withAlpha(palette.textDim, 120);

    Color iconColor;
    if (selected) {
        dl->AddRectFilled(pos, max, withAlpha(accent, pressed ? 200 : 235), r);
        // Over an accent fill the icon needs a contrasting colour, not the palette's text colour.
        iconColor = textColorOn(accent);
    } else if (hovered && !pressed) {
        dl->AddRectFilled(pos, max, palette.frameBg, r);
        iconColor = enabled ? palette.text : dim;
    } else if (pressed) {
        dl->AddRectFilled(pos, max, palette.border, r);
        // Pressed without hover means that the mouse was dragged off while held; the icon drops
        // back to its idle strength, as releasing there does not click.
        iconColor = !enabled ? dim : (hovered ? palette.text : withAlpha(palette.text, 205));
    } else {
        iconColor = enabled ? withAlpha(palette.text, 205) : dim;
    }
    drawIcon(dl, icon, ImVec2(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f),
             std::min(size.x, size.y) * iconScale, iconColor);

    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

bool iconLabelButton(const char* id, Icon icon, const char* label, Color accent, bool on,
                     ImVec2 size, bool enabled, ImFont* font, float fontSize, bool iconRight) {
    // Must be followed directly by the rectangle queries, which refer to the last item placed.
    // They also give the final size when the caller asked for an automatic one.
    const bool clicked = button(id, accent, on, size, enabled, font, fontSize);
    const ImVec2 pos = ImGui::GetItemRectMin();
    const ImVec2 itemSize = ImGui::GetItemRectSize();
    ImFont* f = font ? font : ImGui::GetFont();
    const float s = fontSize > 0.0f ? fontSize : ImGui::GetFontSize();
    const float u = unit();
    // At most half the height: 13u in a 26u button, 18u from 36u upwards.
    const float iconSize = std::min(18.0f * u, itemSize.y * 0.5f);
    const bool hasLabel = label != nullptr && label[0] != '\0';
    // A null or empty label gives width 0 and no gap, which centres the icon alone. The label is
    // drawn as it is, so "##" in it would be visible.
    const float textW = hasLabel ? ui::textWidth(f, s, label) : 0.0f;
    const float gap = textW > 0.0f ? 6.0f * u : 0.0f;

    Color color = palette.text;
    if (on) {
        color = textColorOn(accent);
    } else if (!enabled) {
        color = withAlpha(palette.textDim, 150);
    }
    const float x0 = pos.x + (itemSize.x - (gap + iconSize + textW)) * 0.5f;
    const float mid = pos.y + itemSize.y * 0.5f;
    // drawIcon is given a centre and AddText a left edge, hence the half icon size in one and not
    // in the other.
    const float iconX = iconRight ? x0 + textW + gap + iconSize * 0.5f : x0 + iconSize * 0.5f;
    const float textX = iconRight ? x0 : x0 + iconSize + gap;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    drawIcon(dl, icon, ImVec2(iconX, mid), iconSize, color);
    if (textW > 0.0f) dl->AddText(f, s, ImVec2(textX, mid - 0.55f * s), color, label);
    return clicked;
}

// Both branches push exactly four colours to match PopStyleColor(4). Fading when disabled is left
// to ImGui, since it draws this button itself.
bool tintedButton(const char* label, bool on, Color accent, ImVec2 size, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    if (on) {
        ImGui::PushStyleColor(ImGuiCol_Button, accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, withAlpha(accent, 220));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, withAlpha(accent, 180));
        ImGui::PushStyleColor(ImGuiCol_Text, textColorOn(accent));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, palette.frameBg);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lerpColor(palette.frameBg, accent, 0.2f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, withAlpha(accent, 180));
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text);
    }
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopStyleColor(4);
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

bool starRating(const char* id, int* rating, ImVec2 pos, float starSize, Color filledColor,
                Color emptyColor, bool interactive) {
    const float pitch = 1.05f * starSize;
    // A null rating draws five empty stars and takes no input.
    int count = rating ? *rating : 0;
    bool clicked = false;
    bool hovering = false;
    if (interactive && rating != nullptr) {
        ImGui::SetCursorScreenPos(pos);
        ImGui::InvisibleButton(id, ImVec2(5.0f * pitch, starSize));
        if (ImGui::IsItemHovered()) {
            hovering = true;
            // With stars of 20 the pitch is 21, so a mouse 50 from the left gives index 2, the
            // third star. The clamp covers the outer edges of the hit area.
            const int h = std::clamp(
                static_cast<int>((ImGui::GetIO().MousePos.x - pos.x) / pitch), 0, 4);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // While hovered, the stars preview the rating a click would set. This stays so just
            // after a click that cleared it to 0, until the mouse leaves.
            count = h + 1;
            // Reacts when the mouse button goes down, unlike the other buttons, which report on
            // release.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
                *rating = (*rating == h + 1) ? 0 : h + 1;
                clicked = true;
            }
        }
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 5; ++i) {
        const ImVec2 c(pos.x + static_cast<float>(i) * pitch + starSize * 0.5f,
                       pos.y + starSize * 0.5f);
        if (i < count) {
            drawIcon(dl, Icon::StarFilled, c, starSize,
                     hovering ? lerpColor(filledColor, palette.text, 0.3f) : filledColor);
        } else {
            drawIcon(dl, Icon::Star, c, starSize, emptyColor, std::max(1.0f, 0.07f * starSize));
        }
    }
    return clicked;
}

void hoverTip(const char* text) {
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort)) ImGui::SetTooltip("%s", text);
}

}  // namespace zol::ui
