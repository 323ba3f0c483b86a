#include "ui/widgets/logo.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <numbers>

#include "ui/widgets/theme.h"

namespace zol::ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ImVec2 measure(ImFont* font, float size, const char* text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
}

}  // namespace

float drawLogo(ImDrawList* dl, ImVec2 pos, float height, ImFont* wordFont, ImFont* tagFont,
               const char* subtitle) {
    // Replaced before anything is measured, since measure() dereferences the font.
    if (wordFont == nullptr) wordFont = ImGui::GetFont();
    if (tagFont == nullptr) tagFont = ImGui::GetFont();
    const float r = height * 0.5f;
    const ImVec2 c(pos.x + r, pos.y);

    dl->AddCircleFilled(c, r, lerpColor(palette.windowBg, 0xFF000000u, 0.4f), 48);
    for (int i = 1; i <= 3; ++i) {
        // Grooves at 0.63, 0.78 and 0.93 r.
        dl->AddCircle(c, (0.48f + 0.15f * static_cast<float>(i)) * r, 0x16FFFFFFu, 48,
                      std::max(0.04f * r, 1.0f));
    }
    // With y growing downwards, rising angles run clockwise: from the top (-90 degrees) to 189
    // degrees, just past the left.
    dl->PathArcTo(c, 0.86f * r, -kPi / 2.0f, 1.05f * kPi, 40);
    dl->PathStroke(palette.accent, 0, std::max(0.16f * r, 1.5f));
    dl->AddCircleFilled(c, 0.34f * r, palette.accent, 32);
    dl->AddCircleFilled(c, 0.09f * r, palette.windowBg, 16);

    const ImVec2 p1(c.x + 0.95f * r, c.y - 0.95f * r);
    const ImVec2 p2(c.x + 0.42f * r, c.y - 0.12f * r);
    dl->AddLine(p1, p2, palette.text, std::max(0.11f * r, 1.2f));
    dl->AddCircleFilled(p2, std::max(0.14f * r, 1.5f), palette.accent2, 12);
    dl->AddCircleFilled(p1, std::max(0.13f * r, 1.5f), palette.text, 12);

    const ImVec2 tag = measure(tagFont, r, "DJ");
    // The badge ends at 2 r and the arm's end dot at about 2.08 r, so 2.45 r leaves a gap before
    // the tag.
    const float x0 = pos.x + 2.45f * r;
    const float tagRight = x0 + tag.x + 0.6f * r;
    dl->AddRectFilled(ImVec2(x0, pos.y - 0.62f * r), ImVec2(tagRight, pos.y + 0.62f * r),
                      palette.accent, 0.22f * r);
    dl->AddText(tagFont, r, ImVec2(x0 + 0.3f * r, pos.y - tag.y * 0.5f), textColorOn(palette.accent),
                "DJ");

    const float w = 0.78f * height;
    float x = tagRight + 0.22f * height;
    const float top = pos.y - 0.56f * w;
    dl->AddText(wordFont, w, ImVec2(x, top), palette.text, "BRUMO");
    // Measured with the trailing space, so the second word starts one space further on.
    x += measure(wordFont, w, "BRUMO ").x;
    dl->AddText(wordFont, w, ImVec2(x, top), palette.accent, "QUINTES");
    x += measure(wordFont, w, "QUINTES").x;

    if (subtitle != nullptr && subtitle[0] != '\0') {
        const float s = 0.42f * height;
        dl->AddText(tagFont, s, ImVec2(x + 0.25f * height, pos.y - 0.1f * s), palette.textDim, subtitle);
        x += 0.25f * height + measure(tagFont, s, subtitle).x;
    }
    return x - pos.x;
}

// Reading bytes as unsigned char keeps UTF-8 bytes above 0x7F from being sign-extended, which
// would change the hash where char is signed. The multiplication wraps at 32 bits by design. An
// empty title keeps the start value, 2166136261, and 2166136261 mod 360 = 61, the same hue as for
// null.
float coverPlaceholderHue(const char* title) {
    if (title == nullptr) return 61.0f / 360.0f;
    std::uint32_t hash = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(title); *p; ++p) {
        hash ^= *p;
        hash *= 16777619u;
    }
    return static_cast<float>(hash % 360u) / 360.0f;
}

Color coverPlaceholderColor(const char* title) {
    float r = 0, g = 0, b = 0;
    // Fixed saturation and value keep the covers equally muted: the strongest channel is about 191
    // and the weakest about 86, whatever the hue.
    ImGui::ColorConvertHSVtoRGB(coverPlaceholderHue(title), 0.55f, 0.75f, r, g, b);
    return IM_COL32(static_cast<int>(r * 255.0f), static_cast<int>(g * 255.0f),
                    static_cast<int>(b * 255.0f), 255);
}

void drawCoverPlaceholder(ImDrawList* dl, ImVec2 min, ImVec2 max, const char* title,
                          float rounding) {
    const Color h = coverPlaceholderColor(title);
    const Color dark = lerpColor(palette.frameBg, h, 0.18f);
    const Color light = lerpColor(palette.frameBg, h, 0.45f);
    if (rounding > 0.0f) {
        dl->AddRectFilled(min, max, dark, rounding);
        dl->PushClipRect(min, max, true);
        // The gradient fill cannot round its corners, so it is inset over a rounded base. A
        // rounded corner cuts about 0.293 x rounding from each side on its diagonal; 0.3 just
        // clears that, 3 px against 2.93 at rounding 10.
        const float k = 0.3f * rounding;
        dl->AddRectFilledMultiColor(ImVec2(min.x + k, min.y + k), ImVec2(max.x - k, max.y - k), light,
                                    dark, dark, dark);
        dl->PopClipRect();
    } else {
        dl->AddRectFilledMultiColor(min, max, light, dark, dark, dark);
    }
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // Sized by the shorter side, so the disc fits covers that are not square.
    const float big = 0.34f * std::min(max.x - min.x, max.y - min.y);
    dl->AddCircleFilled(c, big, withAlpha(palette.windowBg, 200), 32);
    for (int i = 1; i <= 3; ++i) {
        dl->AddCircle(c, (0.45f + 0.17f * static_cast<float>(i)) * big, withAlpha(h, 70), 32, 1.0f);
    }
    dl->AddCircleFilled(c, 0.28f * big, withAlpha(h, 230), 20);
    dl->AddCircleFilled(c, std::max(0.06f * big, 1.0f), palette.windowBg, 8);
}

}  // namespace zol::ui
