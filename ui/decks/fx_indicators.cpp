// The two reminders of effects left engaged: the top bar's "QUITAR FX" button over both decks and
// the rack, and the small indicator in each deck header. Both rebuild the list every frame, so an
// effect switched off anywhere disappears from them in the next frame. UI thread only.
#include "app/app.h"
#include "audio/fx/active_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/widgets/color.h"
#include "ui/decks/fx_indicator_label.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

// `right` is read and written: it comes in as the right edge of the free space and leaves as this
// button's left edge, so that the next item can go to its left. With right = 1000, u = 1 and a
// text 74 wide, the width is 100 and the new edge 1000 - 8 - 100 = 892.
void App::drawFxSummaryButton(float* right, float top, float height) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // -1 stands for no single deck, that is, the whole list. This is a local copy for the frame:
    // after a click clears effects, the rest of this call still draws the old entries.
    const std::vector<ActiveFxItem> items = listActiveFx(-1);
    const int n = int(items.size());
    char label[32] = "SIN FX";
    if (n > 0) std::snprintf(label, sizeof label, "QUITAR FX  %d", n);

    const float width = ui::textWidth(hf, 14 * u, label) + 26 * u;
    const float x = *right - 8 * u - width;
    *right = x;
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    // Only takes the mouse; the look is drawn by hand below. Both buttons must be enabled in the
    // flags, since an invisible button answers only to the left one by default.
    ImGui::InvisibleButton("##quitarfx", ImVec2(width, height), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && n > 0) clearAllFx(-1);
    // Opens the list even when nothing is engaged; it then says so.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("listafx");
    const ImVec2 a(x, top), b(x + width, top + height);
    if (n == 0) {
        dl->AddRectFilled(a, b, hovered ? ui::lerpColor(pal.frameBg, pal.border, 0.4f) : pal.frameBg, 7 * u);
        dl->AddRect(a, b, pal.border, 7 * u, 0, 1.0f);
    } else {
        // The fill pulses: the sine term runs from 0.5 to 1.0, so alpha goes from 27.5 to 55 out
        // of 255, or from 45 to 90 under the mouse.
        const double alpha = (std::sin(4.0 * now) * 0.25 + 0.75) * (hovered ? 90.0 : 55.0);
        dl->AddRectFilled(a, b, ui::withAlpha(pal.caution, int(std::clamp(alpha, 0.0, 255.0))), 7 * u);
        dl->AddRect(a, b, pal.caution, 7 * u, 0, 1.4f * u);
    }
    ui::textCentered(dl, a, b, n == 0 ? pal.textDim : pal.text, label, hf, 14 * u);

    // The tooltip gives way while the list is open, as the two would repeat the same entries on
    // top of each other. EndTooltip may be called only when BeginTooltip returned true.
    if (hovered && !ImGui::IsPopupOpen("listafx") && ImGui::BeginTooltip()) {
        if (n == 0) {
            ImGui::TextUnformatted("No queda ningún efecto ni filtro puesto.");
            ImGui::TextDisabled("Aquí se encenderá en ámbar si se queda alguno puesto.");
        } else {
            if (n == 1) ImGui::TextUnformatted("Queda 1 efecto o filtro puesto:");
            else ImGui::Text("%d efectos o filtros puestos:", n);
            for (const ActiveFxItem& it : items) ImGui::BulletText("%s", it.label.c_str());
            ImGui::Separator();
            ImGui::TextDisabled("Clic: quitarlos todos (las colas de eco y reverb terminan solas)");
            ImGui::TextDisabled("Clic derecho: elegir cuál quitar");
        }
        ImGui::EndTooltip();
    }

    // Applies to the next window, so it must stand right before BeginPopup. It sets a minimum
    // width of 320 u and in practice no maximum; the height follows the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(320 * u, 0), ImVec2(1e9f, 1e9f));
    if (ImGui::BeginPopup("listafx")) {
        ImGui::PushFont(hf, 13 * u);
        ImGui::TextUnformatted("EFECTOS Y FILTROS PUESTOS");
        ImGui::PopFont();
        if (items.empty()) ImGui::TextDisabled("Ninguno.");
        for (size_t i = 0; i < items.size(); ++i) {
            // Two entries may have the same label, and the index keeps their menu ids apart.
            ImGui::PushID(int(i));
            // Clearing works from the entry in the local list, so the loop can go on over `items`
            // after a click.
            if (ImGui::MenuItem(("Quitar · " + items[i].label).c_str())) clearActiveFx(items[i]);
            ImGui::PopID();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Quitar todos", nullptr, false, !items.empty())) clearAllFx(-1);
        ImGui::TextDisabled("También con un botón del mando: Mando MIDI → «Quitar todos los efectos».");
        ImGui::EndPopup();
    }
}

// The per-deck counterpart of drawFxSummaryButton. Here the right edge is fixed, the box grows to
// the left with its label, and the new free edge is the return value instead of an in-out
// parameter.
float App::drawDeckFxIndicator(int deck, float right, float top, float height, float maxOne, float maxSeveral) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::vector<ActiveFxItem> items = listActiveFx(deck);
    const int n = int(items.size());
    // The list order carries over to the label: when the names do not all fit, the first tag is
    // the one still shown.
    std::vector<std::string> tags;
    tags.reserve(items.size());
    for (const ActiveFxItem& it : items) tags.push_back(it.tag);
    // Measures with the same font and size (12 u) that textCentered uses below; otherwise the
    // chosen wording might not fit the box. It captures locals by reference, so it must not
    // outlive this call.
    const ui::TextMeasure measure = [&](const std::string& t) { return ui::textWidth(hf, 12 * u, t); };
    const std::string label = ui::deckFxIndicatorLabel(tags, maxOne, maxSeveral, u, measure);

    // The 16 u of padding must equal the `pad` that deckFxIndicatorLabel allows for, or the box
    // would exceed the widths passed in.
    const float width = measure(label) + 16 * u;
    const float x = right - width;
    char id[24];
    // The button id carries the deck number and the popup name the deck letter, so that the two
    // headers do not open each other's list.
    std::snprintf(id, sizeof id, "##fxplato%d", deck);
    char popup[16];
    std::snprintf(popup, sizeof popup, "listafx%c", deckLetter(deck)[0]);
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    ImGui::InvisibleButton(id, ImVec2(width, height), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    // Passes this deck, so effects on the other deck and the rack stay.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && n > 0) clearAllFx(deck);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup);
    const ImVec2 a(x, top), b(right, top + height);
    ui::Color textCol;
    if (n == 0) {
        dl->AddRect(a, b, hovered ? pal.textDim : pal.border, 4 * u, 0, 1.0f);
        textCol = hovered ? pal.text : pal.textDim;
    } else {
        // The blend towards amber pulses between 0.51 and 0.85, or 0.57 and 0.95 under the mouse:
        // the sine term runs from 0.6 to 1.0 and is scaled by 0.85 or 0.95. The text colour is
        // picked for plain amber, so it does not flip during the pulse.
        const float t = float((std::sin(4.0 * now) * 0.2 + 0.8) * (hovered ? 0.95 : 0.85));
        dl->AddRectFilled(a, b, ui::lerpColor(pal.frameBg, pal.caution, t), 4 * u);
        textCol = ui::textColorOn(pal.caution);
    }
    ui::textCentered(dl, a, b, textCol, label.c_str(), hf, 12 * u);

    if (hovered && !ImGui::IsPopupOpen(popup) && ImGui::BeginTooltip()) {
        if (n == 0) {
            ImGui::Text("El plato %s no tiene ningún efecto ni filtro puesto.", deckLetter(deck));
            ImGui::TextDisabled("Se pone en ámbar, con el nombre del efecto, si se queda alguno puesto.");
        } else {
            // Singular and plural wording: one entry reads "queda puesto", three read "quedan
            // puestos 3".
            const std::string count = n == 1 ? "queda puesto" : "quedan puestos " + std::to_string(n);
            ImGui::Text("En el plato %s %s:", deckLetter(deck), count.c_str());
            for (const ActiveFxItem& it : items) ImGui::BulletText("%s", it.label.c_str());
            ImGui::Separator();
            ImGui::TextDisabled("Clic: quitarlos (solo los de este plato) · clic derecho: elegir cuál");
        }
        ImGui::EndTooltip();
    }

    if (ImGui::BeginPopup(popup)) {
        ImGui::PushFont(hf, 13 * u);
        ImGui::Text("EFECTOS DEL PLATO %s", deckLetter(deck));
        ImGui::PopFont();
        if (items.empty()) ImGui::TextDisabled("Ninguno.");
        for (size_t i = 0; i < items.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::MenuItem(("Quitar · " + items[i].label).c_str())) clearActiveFx(items[i]);
            ImGui::PopID();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Quitar todos los de este plato", nullptr, false, !items.empty())) clearAllFx(deck);
        ImGui::TextDisabled("Con el mando: Mando MIDI → «Quitar los efectos del plato».");
        ImGui::EndPopup();
    }
    // The left edge of the box less a gap of 4 u: where the header's remaining space ends.
    return x - 4 * u;
}

}  // namespace zol
