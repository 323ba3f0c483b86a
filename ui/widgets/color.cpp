/*
 * Takes packed colours apart into 8-bit channels to blend them or weigh their brightness, and
 * picks key colours from a fixed table. keyColor relies on lerpColor for its lighter variants and
 * on the theme's palette for codes that name no key.
 */
#include "ui/widgets/color.h"

#include <algorithm>
#include <cmath>

#include "ui/widgets/theme.h"

namespace zol::ui {

namespace {

// Minor keys (side A of the Camelot wheel), indexed by Camelot number 1..12.
constexpr Color kKeyColors[13] = {
    0,          0xFFBAD600, 0xFF5CD634, 0xFF2ED696, 0xFF28C8F0, 0xFF2C96FF, 0xFF4862FF,
    0xFF8048FF, 0xFFD052E2, 0xFFFF68A8, 0xFFFF7C68, 0xFFFFA22C, 0xFFEEC800,
};

int channel(Color c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); }

}  // namespace

Color lerpColor(Color a, Color b, float t) {
    if (!(t >= 0.0f)) t = 0.0f;  // NaN counts as 0
    if (t > 1.0f) t = 1.0f;
    Color out = a & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float v = static_cast<float>(channel(a, shift)) * (1.0f - t) +
                        static_cast<float>(channel(b, shift)) * t;
        // Adding 0.5 before floor rounds to the nearest step: 0 towards 255 at 0.38 gives 96.9,
        // stored as 97.
        const int r = std::clamp(static_cast<int>(std::floor(v + 0.5f)), 0, 255);
        out |= static_cast<Color>(r) << shift;
    }
    return out;
}

Color textColorOn(Color background) {
    const double r = channel(background, 0) / 255.0;
    const double g = channel(background, 8) / 255.0;
    const double b = channel(background, 16) / 255.0;
    const double luminance = 0.299 * r + 0.587 * g + 0.114 * b;
    return luminance > 0.55 ? 0xFF120C08u : 0xFFFFFCFAu;
}

ImVec4 toVec4(Color c) { return ImGui::ColorConvertU32ToFloat4(c); }

Color withAlpha(Color c, int alpha) {
    // The clamp comes before the shift, since an unclamped 256 would lose its only set bit and
    // turn transparent.
    return (c & 0x00FFFFFFu) | (static_cast<Color>(std::clamp(alpha, 0, 255)) << 24);
}

Color keyColor(int wheelCode) {
    if (wheelCode < 2) return palette.textDim;
    // Code 17 gives 17 / 2 = 8 and, being odd, a lighter entry 8; the limit of 12 keeps larger
    // codes inside the table.
    const int n = std::min(wheelCode / 2, 12);
    const Color base = kKeyColors[n];
    return (wheelCode % 2 == 1) ? lerpColor(base, 0xFFFFFFFFu, 0.38f) : base;
}

}  // namespace zol::ui
