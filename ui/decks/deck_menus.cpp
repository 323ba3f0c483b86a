// The deck's menus and the panel pieces that open them: the SYNC options (popup "menusync" and
// the deck menu's submenu), the deck menu (popups "syncmenu" and "menuplato"), the options and
// deck-menu buttons, the STEMS and "Siguiente" header chips, and the hot-cue menu ("hotcuemenu")
// with its shared name buffer. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "decks/deck_rules.h"
#include "platform/shell_open.h"
#include "ui/widgets/buttons.h"
#include "ui/decks/deck_panel_view.h"
#include "ui/decks/deck_readouts.h"
#include "ui/decks/deck_tab_rules.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

// Limit passed to cutCueName for each name that gets stored, typed or preset. The edit field has a
// separate limit, the size of its own buffer.
constexpr size_t kCueNameBytes = 40;
const char* const kCueNamePresets[6] = {"Intro", "Voz", "Break", "Subida", "Drop", "Outro"};
// Percentages. Pitch itself is held as a fraction, so these are divided by 100 before they bound
// it: 8 gives -0.08 to 0.08.
constexpr float kPitchRanges[3] = {8.0f, 16.0f, 50.0f};

// The tempo test is a plain "greater than", so a NaN tempo counts as not analysed too.
bool analysed(const DeckState& s) { return s.track != nullptr && s.analysis.bpm > 0.0; }

}  // namespace

// Emits menu items only, so it has to be called between the begin and end of an open popup or
// submenu. Both drawDeckMenu and drawDeckPopups do this, and an edit here shows up in both places.
void App::drawSyncMenu(int deck) {
    if (!validDeck(deck)) return;
    // The decks are numbered 0 and 1, so 1 - deck is the other one. Setting a master needs a tempo
    // on each side, which is why one unanalysed deck disables the item.
    const bool both = analysed(decks[size_t(deck)]) && analysed(decks[size_t(1 - deck)]);
    // masterDeck holds a number even when neither deck is synced. It is therefore shown as checked
    // only together with this flag.
    const bool anySync = decks[0].sync || decks[1].sync;
    // 1-2.
    if (ImGui::MenuItem("Este plato marca el tempo (MASTER)", nullptr, anySync && masterDeck == deck, both))
        setMaster(deck);
    ImGui::SetItemTooltip("%s", "Pone los dos platos en SYNC y el otro sigue a este. También vale para cambiar de MASTER.");
    if (ImGui::MenuItem("Realinear la fase ahora", nullptr, false, both && anySync)) realignPhase(deck);
    ImGui::SetItemTooltip("%s", "Vuelve a poner los golpes a la vez (quita el desfase que hayas dado empujando el plato).");
    // 3-7.
    ImGui::Separator();
    // This item and the next are two faces of one flag, so exactly one of them is checked.
    // Choosing phase mode realigns at once if a deck is synced; choosing tempo only leaves both
    // positions where they are.
    if (ImGui::MenuItem("Tempo y fase (golpes a la vez)", nullptr, settings.syncPhase)) {
        settings.syncPhase = true;
        if (anySync) realignPhase(deck);
        settings.save();
    }
    if (ImGui::MenuItem("Solo tempo (la fase la pones tú)", nullptr, !settings.syncPhase)) {
        settings.syncPhase = false;
        settings.save();
    }
    ImGui::SetItemTooltip("%s", "Iguala el BPM pero no mueve la posición: como mezclar a mano con el tempo ya igualado.");
    if (ImGui::MenuItem("MASTER automático", nullptr, settings.syncAutoMaster)) {
        settings.syncAutoMaster = !settings.syncAutoMaster;
        settings.save();
    }
    ImGui::SetItemTooltip("%s", "Con los dos platos en SYNC, si el MASTER se para o termina, manda el que sigue sonando "
                                "(sin cambiar su tempo).");
    if (ImGui::MenuItem("Alinear compases completos (no solo pulsos)", nullptr, settings.syncBar)) {
        // The new value goes to the settings and to both decks' controls before the realignment is
        // asked for, so that the request follows the new rule and not the old one.
        settings.syncBar = !settings.syncBar;
        engine.controls[0].barSync.exchange(settings.syncBar);
        engine.controls[1].barSync.exchange(settings.syncBar);
        if (anySync) realignPhase(deck);
        settings.save();
    }
    ImGui::SetItemTooltip("%s", "Al sincronizar coinciden los primeros tiempos de compás de las dos pistas.\nNecesita que "
                                "la rejilla de ambas esté bien puesta (pestaña REJILLA).");
    // 8-9.
    ImGui::Separator();
    // Only the setting changes here; neither deck is touched, in contrast to the bar alignment
    // above.
    if (ImGui::MenuItem("Usar las rejillas de VirtualDJ", nullptr, settings.useVdjGrid)) {
        settings.useVdjGrid = !settings.useVdjGrid;
        settings.save();
    }
    ImGui::SetItemTooltip("%s", "Si VirtualDJ tiene la canción analizada, al cargarla se usan su BPM y su rejilla\n(salvo "
                                "las que hayas ajustado a mano aquí). Afecta a las canciones que cargues a partir de ahora.");
}

// Reads the deck's present state on each call and keeps none of its own. Items that need a track
// are greyed out without one, while key lock, quantize and the pitch range can be set on an empty
// deck.
void App::drawDeckMenu(int deck) {
    if (!validDeck(deck)) return;
    DeckState& s = decks[size_t(deck)];
    DeckControls& c = engine.controls[size_t(deck)];
    const bool loaded = s.track != nullptr;
    // 1.
    const bool lock = c.keyLock.load();
    if (ImGui::MenuItem("Key lock (tempo sin cambiar el tono)", nullptr, lock)) setKeyLock(deck, !lock);
    // 2.
    const bool q = c.quantize.load();
    // The check mark comes from this deck, but a click writes the same new value to both decks and
    // the settings. The two decks therefore agree afterwards even if they differed before.
    if (ImGui::MenuItem("Cuantizar cues y loops al pulso (Q)", nullptr, q)) {
        engine.controls[0].quantize.exchange(!q);
        engine.controls[1].quantize.exchange(!q);
        settings.quantize = !q;
    }
    // 3.
    if (ImGui::BeginMenu("Rango del pitch")) {
        // A reference into the settings: assigning to it below changes the stored range directly.
        float& range = pitchRangeOf(settings, deck);
        for (float r : kPitchRanges) {
            char label[24];
            std::snprintf(label, sizeof label, "±%d %%", int(r));
            // The choices lie far apart, so half a percent of tolerance absorbs float error and
            // can match one of them at most. A stored range of 10 would leave all three unchecked.
            if (ImGui::MenuItem(label, nullptr, std::fabs(range - r) < 0.5f)) {
                range = r;
                // A narrower range pulls the current pitch inside it. At a pitch of 0.12, choosing
                // 8 % gives 0.08, while choosing 16 % leaves 0.12 as it is.
                setDeckPitch(deck, std::clamp(s.pitch, -r / 100.0f, r / 100.0f));
            }
        }
        ImGui::EndMenu();
    }
    // 4.
    if (ImGui::MenuItem("Pitch a 0", nullptr, false, std::fabs(s.pitch) > 0.000001f)) {
        // Reached only when the pitch is more than 0.000001 away from zero, because the item is
        // disabled below that.
        setDeckPitch(deck, 0.0f, PitchWrite::Move);
    }
    // 5.
    if (ImGui::BeginMenu("SYNC")) {
        drawSyncMenu(deck);
        ImGui::EndMenu();
    }
    // 6.
    if (ImGui::MenuItem("Igualar el tono con el otro plato", nullptr, false,
                        loaded && s.analysis.key >= 0 && deckKey(1 - deck) >= 0))
        matchKey(deck);
    ImGui::SetItemTooltip("%s", "Transpone este plato lo mínimo para que su tonalidad encaje con la que suena en el otro "
                                "(activa key lock).");
    // 7-11.
    ImGui::Separator();
    // The loaded test comes first, so the favourites are not searched for the path of an empty
    // deck.
    const bool fav = loaded && isFavorite(s.path);
    if (ImGui::MenuItem(fav ? "Quitar de favoritos" : "Añadir a favoritos", nullptr, false, loaded)) toggleFavorite(s.path);
    if (ImGui::MenuItem("Añadir a la Sidelist", nullptr, false, loaded)) addToSidelist({s.path});
    if (ImGui::MenuItem("Volver a analizar BPM y rejilla", nullptr, false, loaded && s.reanalysisPath.empty()))
        reanalyze(deck);
    if (ImGui::MenuItem("Mostrar en el Explorador", nullptr, false, loaded)) revealInExplorer(s.path);
    // 12-13.
    ImGui::Separator();
    // Keep this item last: loaded was worked out at the top of the method, and an item placed
    // after the ejection would still go by that earlier value.
    if (ImGui::MenuItem("Expulsar la pista", nullptr, false, loaded)) {
        ejectDeck(deck);
        ImGui::CloseCurrentPopup();
    }
}

// ImGui derives a popup's id from the current window's id stack, so this has to run in the same
// window as drawHotCueMenu. Both are called inside the deck's panel child. The index is stored
// because the popup is drawn by a separate call and needs to know which cue was clicked.
void App::openHotCueMenu(int deck, int index) {
    if (!validDeck(deck)) return;
    hotCueMenuIndex[size_t(deck)] = std::clamp(index, 0, 7);
    ImGui::OpenPopup("hotcuemenu");
}

// Called each frame; it returns early while the popup is closed.
void App::drawHotCueMenu(int deck) {
    if (!validDeck(deck)) return;
    if (!ImGui::BeginPopup("hotcuemenu")) return;
    DeckState& s = decks[size_t(deck)];
    const int i = std::clamp(hotCueMenuIndex[size_t(deck)], 0, 7);
    // A reference to the deck's own record, so a new name appears on the pad without a reload.
    std::string& label = s.analysis.cueNames[size_t(i)];
    const float u = ui::unit();
    // The reference keeps the array type, so sizeof below yields the whole buffer and not the size
    // of a pointer.
    auto& nameBuffer = deckPanelView->hotCueNameBuffer;
    // The one path by which a name is saved: it is cut, then written to the deck's record and to
    // the library so the two stay equal, and the popup closes. An empty name removes the stored
    // one.
    auto store = [&](const std::string& name) {
        const std::string cut = ui::cutCueName(name, kCueNameBytes);
        label = cut;
        library.setCueName(s.path, i, cut);
        ImGui::CloseCurrentPopup();
    };
    // 1.
    const bool first = ImGui::IsWindowAppearing();
    // Filled only in the popup's first frame. Refilling it later would overwrite what the user is
    // typing, and skipping it would show the name left by the cue edited before.
    if (first) {
        // One byte is held back because memcpy copies no terminator and the zero is written
        // separately after the text.
        const std::string current = ui::cutCueName(label, sizeof nameBuffer - 1);
        std::memcpy(nameBuffer, current.data(), current.size());
        nameBuffer[current.size()] = '\0';
    }
    // 2.
    ImGui::TextColored(ui::toVec4(ui::kHotCueColors[size_t(i)]), "Hot cue %d", i + 1);
    // 3.
    if (first) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(200 * u);
    // Returns true on Enter alone, so closing the popup by clicking elsewhere discards the typed
    // text.
    if (ImGui::InputTextWithHint("##hcname", "Nombre (Intro, Drop…)", nameBuffer, sizeof nameBuffer,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
        store(nameBuffer);
    // 4.
    for (int p = 0; p < 6; ++p) {
        // Breaks the six presets into two rows of three: p = 0 and p = 3 start a line.
        if (p % 3 != 0) ImGui::SameLine();
        if (ImGui::SmallButton(kCueNamePresets[p])) store(kCueNamePresets[p]);
    }
    // 5-8.
    ImGui::Separator();
    if (ImGui::MenuItem("Guardar el nombre")) store(nameBuffer);
    if (ImGui::MenuItem("Quitar el nombre", nullptr, false, !label.empty())) store(std::string());
    if (ImGui::MenuItem("Borrar el hot cue")) {
        // The name goes only with the cue: a full ring leaves both as they were.
        if (clearHotCue(deck, i)) {
            label.clear();
            library.setCueName(s.path, i, std::string());
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Lays chips from right to left. x is the right edge of the free space, x0 its left limit, and the
// return value is the right edge left for the caller's next chip. With u = 1, x0 = 100 and x = 300
// there are 200 units, so STEMS is drawn; if it is 70 wide, x becomes 226 and the remaining 126
// still admit the second chip.
float App::drawDeckExtraChips(int deck, float x, float x0, float chipY, float u) {
    if (!validDeck(deck)) return x;
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    DeckState& s = decks[size_t(deck)];
    const DeckControls& c = engine.controls[size_t(deck)];
    const float h = 18 * u, fs = 11.5f * u;
    char id[24];
    if (x - x0 > 140 * u) {
        bool muted = false;
        // One muted stem is enough to turn the chip to the caution colour.
        for (const auto& m : c.stemMute) muted = muted || m.load();
        const char* text = "🎛 STEMS";
        const float w = ui::glyphChipWidth(h, text, hf, fs);
        x -= w;
        ui::drawGlyphChip(dl, ImVec2(x, chipY), h, text, muted ? pal.caution : pal.accent3, s.deckTab == 8, hf, fs, u);
        std::snprintf(id, sizeof id, "##stchip%d", deck);
        // The chip is only painted on the draw list, which takes no input. An invisible button of
        // the same size is laid over it to receive clicks and the tooltip.
        ImGui::SetCursorScreenPos(ImVec2(x, chipY));
        // Works as a toggle: a click while tab 8 is open goes back to tab 0.
        if (ImGui::InvisibleButton(id, ImVec2(w, h))) s.deckTab = s.deckTab == 8 ? 0 : 8;
        ImGui::SetItemTooltip("%s", "Abrir controles avanzados de STEMS en tiempo real (Voz, Batería, Bajo, Instrumentos)");
        x -= 4 * u;
    }
    if (x - x0 > 74 * u) {
        const char* text = "💡 Siguiente";
        const float w = ui::glyphChipWidth(h, text, hf, fs);
        x -= w;
        ui::drawGlyphChip(dl, ImVec2(x, chipY), h, text, pal.accent, false, hf, fs, u);
        std::snprintf(id, sizeof id, "##nextrec%d", deck);
        ImGui::SetCursorScreenPos(ImVec2(x, chipY));
        if (ImGui::InvisibleButton(id, ImVec2(w, h))) ImGui::OpenPopup("nextrec_popup");
        ImGui::SetItemTooltip("%s", "Ver las 8 mejores canciones compatibles en clave, BPM y estilo para mezclar con este "
                                    "plato");
        x -= 4 * u;
    }
    return x;
}

// Draws either of the two buttons, each with its own popup id. It only opens the popup;
// drawDeckPopups, called later in the same window, supplies the contents.
void App::drawDeckMenuButton(int deck, bool deckMenu, float x, float y, float height, float u) {
    if (!validDeck(deck)) return;
    const ui::Palette& pal = ui::palette;
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const char* id = deckMenu ? "##menuplato" : "##syncmenu";
    if (ui::button(id, col, false, ImVec2(32 * u, height), true)) ImGui::OpenPopup(deckMenu ? "menuplato" : "syncmenu");
    ImGui::SetItemTooltip("%s", deckMenu ? "Más: favoritos, Sidelist, análisis, expulsar…" : "Key lock, cuantizar y rango del pitch");
    // Painted after the button so that it lies on top, centred at 16 u, half of the button's 32 u
    // width.
    ui::drawIcon(ImGui::GetWindowDrawList(), deckMenu ? ui::Icon::More : ui::Icon::ChevronDown,
                 ImVec2(x + 16 * u, y + height / 2), (deckMenu ? 16 : 14) * u, pal.text);
}

// Has to run each frame in the window where the popups were opened: ImGui closes a popup that is
// no longer submitted, and an id from another window would not match.
void App::drawDeckPopups(int deck) {
    if (!validDeck(deck)) return;
    if (ImGui::BeginPopup("menusync")) {
        drawSyncMenu(deck);
        ImGui::EndPopup();
    }
    // Two ids with one body. Note that "syncmenu" is the deck menu, whereas "menusync" above holds
    // the SYNC options.
    for (const char* id : {"syncmenu", "menuplato"}) {
        if (ImGui::BeginPopup(id)) {
            drawDeckMenu(deck);
            ImGui::EndPopup();
        }
    }
    // The next-track suggestions, only while the deck has a track (the chip is shown only then).
    if (decks[size_t(deck)].track) drawNextTrackPopup(deck);
}

}  // namespace zol
