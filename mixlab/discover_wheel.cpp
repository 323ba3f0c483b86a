// The Discover tab's key wheel: the key Discover rates against, the keys that do not fit it
// dimmed, the decks' keys outlined, and a click to pick another key or go back to the reference's.
#include "mixlab/discover_wheel.h"

#include "analysis/key_notation.h"
#include "app/app.h"
#include "mixlab/lab_state.h"
#include "mixlab/transition_rating.h"
#include "ui/widgets/color.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

namespace zol {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

} // namespace

int32_t discoverWheelClick(const DiscoverWheel& w, float dx, float dy, int32_t keyFilter) {
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < w.inner()) return -1;
    if (d > w.outer()) return keyFilter;
    // Screen y grows downwards, so dy is negated to get the usual angle: 0 to the right, 90 at the
    // top.
    const float angle = std::atan2(-dy, dx) * 180.0f / kPi;
    // Turns the angle into clockwise steps of 30 degrees from the top, each sector centred on its
    // number. A click to the right has angle 0 and gives 3; one at 150 degrees gives -2, which the
    // next line wraps to 10. The top gives 0, which stands for 12.
    const int32_t n = int32_t(std::lround((90.0f - angle) / 30.0f));
    int32_t number = ((n % 12) + 12) % 12;
    if (number == 0) number = 12;
    const int32_t key = keyFromCamelot(number, d >= w.middle());
    return keyFilter == key ? -1 : key;
}

void App::drawDiscoverWheel(float s) {
    const DiscoverWheel w{kDiscoverWheelUnits * s};
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    const ImVec2 c(topLeft.x + w.R / 2, topLeft.y + w.R / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& p = ui::palette;

    // The key to rate against is the filter, else the reference's own. If neither is valid, f is
    // -1: no key is dimmed and the centre shows "CLAVE".
    int32_t f = mixLab.keyFilter;
    if (f == -1)
        if (const LibraryTrack* ref = library.find(mixLab.referencePath)) f = ref->key;
    if (!validKey(f)) f = -1;
    int32_t deckKeys[2] = {-1, -1};
    // A deck without a track or an analysed key keeps -1 and gets no outline.
    for (int d = 0; d < 2; ++d)
        if (!decks[size_t(d)].path.empty() && decks[size_t(d)].analysis.key >= 0) deckKeys[d] = deckKey(d);

    for (int ring = 0; ring < 2; ++ring) {
        const bool major = ring == 0;
        // The rings share their radii with discoverWheelClick, so both must change together. With
        // s at 1 the side is 176, and after the 3-unit gap between the rings each band is 24.9
        // wide.
        const float bandIn = major ? w.middle() + 1.5f * s : w.inner();
        const float bandOut = major ? w.outer() : w.middle() - 1.5f * s;
        const float band = bandOut - bandIn;
        const float r = (bandIn + bandOut) / 2;
        for (int i = 1; i <= 12; ++i) {
            const int32_t key = keyFromCamelot(i, major);
            // The inverse of the click's formula: 12 becomes 0 and lands at the top, 3 at the
            // right.
            const float a = (90.0f - float(i % 12) * 30.0f) * kPi / 180.0f;
            const ImVec2 pos(c.x + r * std::cos(a), c.y - r * std::sin(a));
            ui::Color col = ui::keyColor(keyWheelCode(key));
            // The same threshold of 85 that the strong harmony filter applies to the candidates.
            const bool dim = f >= 0 && keyRelationScore(f, key, nullptr) < 85;
            if (dim) col = ui::withAlpha(col, 0x37);
            dl->AddCircleFilled(pos, 0.48f * band, col, 18);
            if (key == f) dl->AddCircle(pos, 0.5f * band, p.text, 18, 2 * s);
            // The three outlines have growing radii, so all stay visible when the filter and both
            // decks share a key.
            if (key == deckKeys[0]) dl->AddCircle(pos, 0.56f * band, p.accent, 18, 2.5f * s);
            if (key == deckKeys[1]) dl->AddCircle(pos, 0.62f * band, p.accent2, 18, 2.5f * s);
            ui::textCentered(dl, ImVec2(pos.x - 12 * s, pos.y - 7 * s), ImVec2(pos.x + 12 * s, pos.y + 7 * s),
                             dim ? p.textDim : ui::textColorOn(col), camelotCode(key), headFont, 10.5f * s);
        }
    }
    dl->AddCircleFilled(c, w.inner() - 2 * s, p.windowBg, 24);
    ui::textCentered(dl, ImVec2(c.x - w.inner(), c.y - 8 * s), ImVec2(c.x + w.inner(), c.y + 8 * s), p.accent,
                     f == -1 ? "CLAVE" : camelotCode(f), boldFont, 14 * s);

    // Drawing through the draw list does not move the layout cursor; this button reserves the
    // wheel's square and receives its clicks.
    ImGui::SetCursorScreenPos(topLeft);
    if (ImGui::InvisibleButton("##wheel_hit_ek", ImVec2(w.R, w.R))) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        mixLab.keyFilter = discoverWheelClick(w, m.x - c.x, m.y - c.y, mixLab.keyFilter);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Clic en una clave para filtrar compatibles · Clic en el centro para usar la clave de la Referencia A");
}

} // namespace zol
