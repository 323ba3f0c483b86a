// The mixer column's tempo and key row: how far apart the decks' tempos are and how the keys
// they sound in relate. Shows only; UI thread, inside the mixer's window.
#include "app/app.h"
#include "audio/engine_controls.h"

#include "analysis/key_notation.h"
#include "mixlab/mix_assistant_rules.h"
#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <cmath>

namespace zol {

// Collects both decks' state into one AssistantInput, lets assistantTempo and assistantKey decide
// every text and relation colour, and only paints the answers. The boxes and texts go straight to
// the window's draw list, which takes no layout space, so each half also gets an invisible button
// for its tooltip to belong to.
void App::drawMixAssistant(float x, float y, float width) {
    const float s = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    AssistantInput in;
    for (int d = 0; d < 2; ++d) {
        in.loaded[d] = bool(decks[size_t(d)].track);
        in.analysedBpm[d] = decks[size_t(d)].analysis.bpm;
        double t = engine.effectiveBpm(d);
        // A pitch that is not a number plays as no pitch.
        if (!std::isfinite(t)) t = double(engine.controls[size_t(d)].bpm.load(std::memory_order_relaxed));
        // The playing tempo gives the percentage shown; the analysed one above only tells whether
        // the deck has a usable tempo at all.
        in.playingBpm[d] = t;
        in.key[d] = deckKey(d);
    }
    in.notation = settings.keyNotation;
    const AssistantTempo tempo = assistantTempo(in);
    const AssistantKey key = assistantKey(in);

    const float h = 18 * s;
    // Half the row after a gap of 4 units: a width of 200 at scale 1 gives two boxes of 98. The
    // floor of 1 keeps the invisible button from a zero size, which ImGui asserts against.
    const float w = std::max((width - 4 * s) / 2, 1.0f);
    const auto box = [&](float x0, float x1, ui::Color c) {
        dl->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + h), ui::withAlpha(c, 0x22), 9 * s);
        dl->AddRect(ImVec2(x0, y), ImVec2(x1, y + h), ui::withAlpha(c, 0x96), 9 * s, 0, 1.0f);
    };

    // Tempo.
    const float t0 = x, t1 = x + w;
    box(t0, t1, tempo.color);
    ui::textCentered(dl, ImVec2(t0, y), ImVec2(t1, y + h), tempo.color, tempo.label.c_str(), hf, 12 * s);
    // Drawing did not move the cursor, so it is placed over the box by hand. SetItemTooltip refers
    // to the last submitted item and must directly follow the button.
    ImGui::SetCursorScreenPos(ImVec2(t0, y));
    ImGui::InvisibleButton("##asisbpm", ImVec2(w, h));
    ImGui::SetItemTooltip("%s", tempo.tooltip.c_str());

    // Key.
    const float k0 = x + w + 4 * s, k1 = x + width;
    box(k0, k1, key.color);
    if (!key.related) {
        ui::textCentered(dl, ImVec2(k0, y), ImVec2(k1, y + h), pal.textDim, "KEY \xE2\x80\x94", hf, 12 * s);
    } else {
        // The first name ends 8 units left of the centre, hence its measured width, and the second
        // starts 8 units right of it. The icon sits in the 16 units between.
        const float m = (k0 + k1) / 2;
        const float wa = ui::textWidth(hf, 12 * s, key.nameA.c_str());
        dl->AddText(hf, 12 * s, ImVec2(m - 8 * s - wa, y + 2 * s), ui::keyColor(keyWheelCode(in.key[0])),
                    key.nameA.c_str());
        // Each name takes the colour of its own key on the wheel; the relation's colour goes to
        // the box and the icon.
        dl->AddText(hf, 12 * s, ImVec2(m + 8 * s, y + 2 * s), ui::keyColor(keyWheelCode(in.key[1])), key.nameB.c_str());
        const ui::Icon icon = key.relation.kind == Good    ? ui::Icon::Check
                              : key.relation.kind == Clash ? ui::Icon::Close
                                                           : ui::Icon::Info;
        ui::drawIcon(dl, icon, ImVec2(m, y + 9 * s), 10 * s, key.color);
    }
    ImGui::SetCursorScreenPos(ImVec2(k0, y));
    // In a very narrow row the half-width floor pushes k0 past k1: a width of 4 at scale 1 gives
    // -1 here, so this width needs its own floor.
    ImGui::InvisibleButton("##asiskey", ImVec2(std::max(k1 - k0, 1.0f), h));
    ImGui::SetItemTooltip("%s", key.tooltip.c_str());
}

} // namespace zol
