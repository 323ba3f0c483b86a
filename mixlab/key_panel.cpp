// The key panel of a library track: help mark, the list's key filter, the Camelot wheel with its
// right-click menu, and one row per deck saying how the deck's sounding key leads into this
// track. UI thread, inside a Dear ImGui window.
#include "app/app.h"
#include "app/text.h"

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "mixlab/camelot_geometry.h"
#include "mixlab/key_relations.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>

namespace zol {

namespace {

// Chip and menu labels are kept within fixed buffers' sizes, cut on a character boundary.
constexpr size_t kChipLabelBytes = 47;
constexpr size_t kMenuLabelBytes = 95;

ui::Color keyColorOf(int32_t key) { return ui::keyColor(keyWheelCode(key)); }

} // namespace

void App::drawKeyPopup(const std::wstring& path, int32_t trackKey, float width) {
    // Every invalid key is folded into -1, so the wheel, the menu and the deck rows below deal
    // with a single "no key" value.
    if (!validKey(trackKey)) trackKey = -1;
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // Help mark.
    ImGui::InvisibleButton("##ruedainfo", ImVec2(16 * u, 16 * u));
    ui::drawIcon(dl, ui::Icon::Info, ImVec2(origin.x + 8 * u, origin.y + 8 * u), 13 * u, pal.textDim);
    ImGui::SetItemTooltip("%s",
                          "Rueda Camelot: fuera las mayores (B), dentro las menores (A).\n"
                          "Encajan la misma, la de al lado (±1) y la de enfrente en el otro anillo (relativa).\n"
                          "Las tenues encajan moviendo la tonalidad un semitono. A y B marcan lo que suena en cada plato.\n"
                          "Clic: ver en la lista las compatibles · clic derecho: más opciones.");

    // The list's filter, with a click to lift it.
    if (keyFilter >= 0) {
        // The text is cut to 43 bytes before the 4 bytes of "##qf" are added, so the identity
        // suffix is never cut off and the whole stays within 47.
        const std::string label =
            utf8Cut("Filtro: " + keyName(*this, keyFilter) + "  \xC3\x97", kChipLabelBytes - 4) + "##qf";
        // Leaves out the last 4 bytes, the "##qf" that is not displayed, when measuring; changing
        // the suffix means changing this number and the one above.
        const float cw = ui::chipWidth(18 * u, label.substr(0, label.size() - 4).c_str(), hf, 12 * u) + 6 * u;
        ImGui::SetCursorScreenPos(ImVec2(origin.x + width - cw, origin.y - u));
        if (ui::button(label.c_str(), keyColorOf(keyFilter), true, ImVec2(cw, 18 * u), true, hf, 12 * u))
            keyFilter = -1;
        ImGui::SetItemTooltip("%s", "Quitar el filtro de tonalidad de la lista");
    }

    // Wheel.
    const float s = std::min(250 * u, width);
    // Centres the wheel: in a width of 300 units its side is 250 and the left margin 25. In a
    // panel narrower than 250 it takes the full width with no margin.
    const ImVec2 wheelTop(origin.x + (width - s) / 2, origin.y + 4 * u);
    int32_t hovered = -1;
    const int32_t k = drawCamelotWheel("##rueda", trackKey, wheelTop, s, &hovered, false);
    // Clicking the key that already is the filter lifts it; a negative result leaves the filter
    // alone.
    if (k >= 0) setKeyFilter(k == keyFilter ? -1 : k);
    if (hovered >= 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        // The hovered key is known only in this frame, while the menu stays open over later ones,
        // so the key is kept in a member.
        keyMenuKey = hovered;
        ImGui::OpenPopup("ruedamenu");
    }
    if (ImGui::BeginPopup("ruedamenu")) {
        const int32_t m = keyMenuKey;
        if (validKey(m)) {
            ImGui::TextColored(ui::toVec4(keyColorOf(m)), "%s · %s", keyName(*this, m).c_str(), keyNameSpanish(m));
            ImGui::Separator();
            const std::string see = utf8Cut("Ver en la lista las compatibles con " + keyName(*this, m), kMenuLabelBytes);
            if (ImGui::MenuItem(see.c_str())) setKeyFilter(m);
            const std::string hand =
                utf8Cut("Esta pista está en " + keyName(*this, m) + ": ponerla a mano", kMenuLabelBytes);
            // Greyed out when the track already has this key.
            if (ImGui::MenuItem(hand.c_str(), nullptr, false, m != trackKey)) setManualKey(path, m);
            if (keyFilter >= 0 && ImGui::MenuItem("Quitar el filtro de tonalidad")) keyFilter = -1;
        }
        ImGui::EndPopup();
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, wheelTop.y + s + 4 * u));
    ImGui::Dummy(ImVec2(0, 0));  // the window grows to the wheel even when no row follows
    // The empty item above moved the cursor on by the item spacing, so it is put back for the
    // first deck row.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, wheelTop.y + s + 4 * u));

    // One row per deck that sounds another track.
    const ui::Color deckColor[2] = {pal.accent, pal.accent2};
    for (int d = 0; d < 2; ++d) {
        const DeckState& st = decks[size_t(d)];
        const int32_t dk = deckKey(d);
        // A deck gets no row when it has no track, has no known key, or holds the very track this
        // panel describes.
        if (!st.track || st.path.empty() || st.path == path || dk < 0) continue;
        // The deck's key comes first because the advice is about going from the deck into this
        // track; trackKey may be -1 here.
        const HarmonicAdvice a = harmonicRelation(dk, trackKey);
        const ui::Color rc = relationColor(a.kind);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float w1 = ui::drawChip(dl, p, 18 * u, d == 0 ? "A" : "B", deckColor[d], true, bf, 12 * u);
        float x = p.x + w1 + 4 * u;
        const float w2 = ui::drawChip(dl, ImVec2(x, p.y), 18 * u, keyName(*this, dk).c_str(), keyColorOf(dk), true, hf,
                                      12 * u);
        x += w2 + 6 * u;
        const ui::Icon icon = a.kind == Good ? ui::Icon::Check : a.kind == Clash ? ui::Icon::Close : ui::Icon::Info;
        ui::drawIcon(dl, icon, ImVec2(x + 6 * u, p.y + 9 * u), 12 * u, rc);
        x += 16 * u;
        // The label gets what the two chips and the icon left of the width and is shortened to
        // fit; the tooltip carries it in full with the advice.
        const std::string shown = ui::ellipsize(a.label, p.x + width - x, hf, 14 * u);
        dl->AddText(hf, 14 * u, ImVec2(x, p.y + u), rc, shown.c_str());
        // The row was painted at fixed positions, so the cursor returns to its start and an
        // invisible button is laid over it to give the tooltip something to hover. Dear ImGui does
        // not accept a zero-sized button, hence the minimum width of 1.
        ImGui::SetCursorScreenPos(p);
        ImGui::InvisibleButton(d == 0 ? "##relA" : "##relB", ImVec2(std::max(width, 1.0f), 20 * u));
        ImGui::SetItemTooltip("Plato %s → esta pista: %s\n%s", d == 0 ? "A" : "B", a.label, a.advice);
        ImGui::Dummy(ImVec2(std::max(width, 1.0f), 2 * u));
    }
}

} // namespace zol
