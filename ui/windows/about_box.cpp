/*
 * Draws the about window and the modal that guards a load onto a playing deck. The modal's
 * function only draws and reports the answer for the current frame; App::confirmLoadOnPlayingDeck
 * holds the pending deck and path, passes them in and acts on the answer. pendingLoadDeck is the
 * state that ties the two together: a value of 0 or more opens the modal, and resetting it to -1
 * lets the modal close. The about window works on its own and is closed by clearing showAbout.
 */
#include "ui/windows/about_box.h"

#include <imgui.h>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/text.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

// What this build really is made of (the system packages and the pieces in .deps).
constexpr const char* kComponents[] = {
    "miniaudio (dominio público / MIT-0) — audio y decodificación",
    "Dear ImGui (MIT) — interfaz",
    "stb_vorbis y stb_image (dominio público / MIT) — OGG Vorbis e imágenes",
    "nlohmann/json (MIT) — archivos de configuración",
    "Fuentes Barlow Semi Condensed y Hanken Grotesk (SIL Open Font License); DejaVu Sans y DejaVu Sans Mono (licencia de Bitstream Vera) para símbolos y texto monoespaciado",
    "Rubber Band Library (GPL 2 o posterior) — key lock y transposición",
    "SQLite (dominio público) — base de datos de la biblioteca",
    "QuickJS-ng (MIT) — intérprete de los scripts de los mandos",
    "Mapeos de mandos de Mixxx (GPL 2 o posterior) — https://mixxx.org",
    "SDL2 (zlib) — ventana y entrada",
    "FreeType (FreeType License) — dibujo de las fuentes",
    "libcurl (licencia curl) — búsqueda de carátulas",
    "libwebp (BSD) — carátulas WebP",
    "utf8proc (MIT) — normalización de textos",
    "ALSA (LGPL 2.1 o posterior) — mandos MIDI",
    "Separador (opcional, se instala aparte): Demucs (MIT), PyTorch (BSD), soundfile (BSD)",
};

}  // namespace

// Taken from the array size, so a line added to kComponents shows up without a second edit.
int aboutComponentCount() { return static_cast<int>(sizeof kComponents / sizeof kComponents[0]); }
// An index outside the list gives an empty string rather than null, so the result can go straight
// to a "%s".
const char* aboutComponentLine(int index) {
    return index >= 0 && index < aboutComponentCount() ? kComponents[index] : "";
}

LoadConfirmChoice drawLoadConfirmation(int pendingDeck, const std::string& fileName) {
    // Opened once, then left alone: the check keeps OpenPopup from being called again while the
    // modal is up.
    if (pendingDeck >= 0 && !ImGui::IsPopupOpen(kLoadConfirmTitle)) ImGui::OpenPopup(kLoadConfirmTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup belongs only to a BeginPopupModal that returned true, so this early return must not
    // call it.
    if (!ImGui::BeginPopupModal(kLoadConfirmTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return LoadConfirmChoice::None;
    LoadConfirmChoice choice = LoadConfirmChoice::None;
    const float u = ui::unit();
    ImGui::Text("El plato %s está sonando. ¿Cargar la pista igualmente?", pendingDeck == 1 ? "B" : "A");
    ImGui::TextDisabled("%s", fileName.c_str());
    ImGui::Spacing();
    if (button("Cargar", palette.danger, false, ImVec2(120 * u, 28 * u))) choice = LoadConfirmChoice::Load;
    ImGui::SameLine();
    // Escape counts as Cancelar, but Cargar pressed in the same frame wins because the choice is
    // already set.
    if (button("Cancelar", palette.accent3, false, ImVec2(120 * u, 28 * u)) ||
        ImGui::IsKeyPressed(ImGuiKey_Escape, true))
        if (choice == LoadConfirmChoice::None) choice = LoadConfirmChoice::Cancel;
    // Nothing pending any more (answered here, or cleared elsewhere): the modal goes.
    if (choice != LoadConfirmChoice::None || pendingDeck < 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return choice;
}

}  // namespace zol::ui

namespace zol {

void App::drawAbout() {
    const float u = ui::unit();
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The pointer to showAbout gives the window its close box, which clears the flag just as the
    // Cerrar button does.
    if (ImGui::Begin(ui::kAboutTitle, &showAbout, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        const ImVec2 cur = ImGui::GetCursorScreenPos();
        ui::drawLogo(ImGui::GetWindowDrawList(), ImVec2(cur.x, cur.y + 22 * u), 44 * u, boldFont, headFont,
                     ui::kAboutVersion);
        // Drawing through the draw list does not move the layout cursor, so this reserves 52 units
        // of height for the logo.
        ImGui::Dummy(ImVec2(1, 52 * u));
        ImGui::TextUnformatted(ui::kAboutWhat);
        ImGui::TextUnformatted(ui::kAboutLicence);
        ImGui::TextUnformatted("");
        ImGui::Spacing();
        ImGui::TextDisabled("Componentes de terceros:");
        for (int i = 0; i < ui::aboutComponentCount(); ++i) ImGui::BulletText("%s", ui::aboutComponentLine(i));
        ImGui::Spacing();
        ImGui::TextDisabled("Datos: %s", platform::displayUtf8(dataDir()).c_str());
        if (ui::button("Cerrar", ui::palette.accent3, false, ImVec2(120 * u, 28 * u), true, headFont))
            showAbout = false;
    }
    // End pairs with Begin even when Begin returned false, so it stays outside the if.
    ImGui::End();
}

} // namespace zol

// ---- The confirmation of a load onto a playing deck.
#include "app/paths.h"

namespace zol {

void App::confirmLoadOnPlayingDeck() {
    const ui::LoadConfirmChoice choice =
        ui::drawLoadConfirmation(pendingLoadDeck, platform::displayUtf8(fileNameOf(pendingLoadPath)));
    // The test for 0 or more also guards the cast below: -1 as unsigned would be a huge deck
    // number.
    if (choice == ui::LoadConfirmChoice::Load && pendingLoadDeck >= 0) {
        const int deck = pendingLoadDeck;
        // The index is copied and the pending mark cleared first, so nothing is pending any more
        // while loadTrack runs.
        pendingLoadDeck = -1;
        loadTrack(static_cast<unsigned>(deck), pendingLoadPath, true);
    } else if (choice == ui::LoadConfirmChoice::Cancel) {
        // The path stays as it was; the deck index alone decides whether the modal opens.
        pendingLoadDeck = -1;
    }
}

} // namespace zol
