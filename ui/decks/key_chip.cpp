// The key chip of the deck header and the track table: the key in the user's notation, in the
// key's colour, lit when it fits the other deck. UI thread only.
#include "app/app.h"

#include <string>

#include <imgui.h>

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "ui/widgets/color.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

float App::drawKeyChip(ImDrawList* dl, const ImVec2& pos, float height, int32_t key, bool highlight) {
    const float u = ui::unit();
    ImFont* hf = ui::headingFont(headFont);
    const ui::Palette& pal = ui::palette;
    if (!validKey(key)) {
        if (dl) dl->AddText(hf, 0.72f * height, ImVec2(pos.x, pos.y + 0.12f * height), pal.textDim, kNoKeyText);
        return 12 * u;
    }
    const ui::Color kc = ui::keyColor(keyWheelCode(key));
    float x = pos.x;
    auto chip = [&](const std::string& text, ui::Color color, bool filled) {
        if (dl) ui::drawChip(dl, ImVec2(x, pos.y), height, text.c_str(), color, filled, hf, 0.0f);
        x += ui::chipWidth(height, text.c_str(), hf, 0.0f);
    };
    const std::string shortName = keyNameShort(*this, key);
    switch (settings.keyNotation) {
    case 1: chip(camelotCode(key), kc, highlight); break;
    case 3:
        if (!shortName.empty()) chip(shortName, pal.caution, false);
        break;
    case 4:
    case 5: chip(keyName(*this, key), kc, true); break;
    default:
        if (!shortName.empty()) {
            chip(shortName, pal.caution, false);
            x += 4 * u;
        }
        chip(camelotCode(key), kc, highlight);
        break;
    }
    return x - pos.x;
}

}  // namespace zol
