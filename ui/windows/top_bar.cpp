/*
 * Lays out the main window's top bar and its menus. After the logo, drawTopBar works from the
 * right edge to the left, each control moving a running edge by its width and gap; the page tabs
 * then share the room left in the middle, so the order of the blocks is the order on screen.
 * Clicks set App flags and mainView, or write engine values directly. The view menu is drawn by
 * one function for two popups and saves the settings when something in it changed.
 */
#include "ui/windows/top_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/app.h"
#include "app/settings.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

// The number is the mainView value, not the position: "BIBLIOTECA" is second but opens page 2, and
// the stems tab is last but opens page 1. Tabs can be reordered without touching the page numbers.
constexpr PageTab kTabs[kPageTabCount] = {
    {"MEZCLA", 0, "Dos platos, mezclador y navegador"},
    {"BIBLIOTECA", 2, "Navegador a pantalla completa (carpetas, listas y Sidelist)"},
    {"BRUMOKEY / MIX LAB", 3,
     "BrumoKey Studio / Mix Lab integrado: rueda Camelot, banco de transiciones A→B, auto-set por estilo y temas de color"},
    {"STEMS / SEPARADOR", 1, "Separa una canción en voz e instrumentos"},
};

}  // namespace

// Out-of-range indices are clamped: -1 gives the first tab and a too large one the last.
const PageTab& pageTab(int index) { return kTabs[std::clamp(index, 0, kPageTabCount - 1)]; }

const char* settingsButtonTooltip(bool midiInputOpen) {
    return midiInputOpen ? "Ajustes · mando MIDI conectado" : "Ajustes: audio, mando MIDI, preferencias, diseño…";
}

const char* controllerMenuLabel(bool midiInputOpen) {
    return midiInputOpen ? "Mando MIDI (conectado)…" : "Mando MIDI…";
}

// The count appears only while jobs are open, so the tab grows and its width must be measured
// after this call.
std::string stemsTabLabel(int openJobs) {
    if (openJobs <= 0) return "STEMS / SEPARADOR";
    char buf[64];
    std::snprintf(buf, sizeof buf, "STEMS / SEPARADOR (%d)", openJobs);
    return buf;
}

// Centres the tabs in the window, shifts them left if they would come within 16u of the controls
// at e, and never starts closer than 24u to the logo. With x 0, w 1600, u 1, logoW 200, e 1000 and
// tabs 500 wide, the centre gives 550, the controls allow 484 and the logo requires 240, so the
// result is 484.
float pageTabsLeft(float x, float w, float u, float logoW, float e, float tabsWidth) {
    return std::max(x + 16 * u + logoW + 24 * u, std::min(e - 16 * u - tabsWidth, x + (w - tabsWidth) / 2));
}

// The knob position is squared before conversion: 1.0 is 0 dB and 0.8 gives 0.64, about -3.9 dB.
// The floor of -180 dB is what the formula yields at 1e-9, so there is no jump and log10 never
// sees zero. A non-finite position counts as 0.
float masterVolumeDb(float v) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, 0.0f, 1.0f);
    const float p = v * v;
    return p > 1e-9f ? 20.0f * std::log10(p) : -180.0f;
}

// Sets the stored sizes to 0 and unfolds the decks; interface scale, theme and the show/hide
// choices stay as they are. The caller has to save.
void resetLayoutSizes(Settings& s) {
    s.deckHeight = 0;
    s.waveRowH = 0;
    s.rackH = 0;
    s.treeW = 0;
    s.sideW = 0;
    s.infoW = 0;
    s.decksCollapsed = false;
}

}  // namespace zol::ui

// ---- The App's top bar and view menu.
namespace zol {

namespace {

// Returns true only in the frame of the click. Callers combine it with |=, which always runs the
// call; a short-circuiting || would stop drawing the later items once one had changed.
bool toggleItem(const char* label, bool& value) {
    if (ImGui::MenuItem(label, nullptr, value)) {
        value = !value;
        return true;
    }
    return false;
}

void heading(ImFont* font, const char* text) {
    ImGui::PushFont(font, 13.0f);
    ImGui::TextDisabled("%s", text);
    ImGui::PopFont();
}

} // namespace

// Shared by the settings menu, the AUDIO button and the headphones popup. appliedAudio takes the
// audio settings as they stand on opening, and the device list is refreshed at the same moment.
void App::beginAudioSetup() {
    showAudioSetup = true;
    appliedAudio = settings.audio;
    audioOut.refreshDevices();
}

// Must run inside an open popup or menu: the settings menu nests it as a submenu and the view
// button opens it directly. Changes are collected in one flag so that the file is written once, at
// the end.
void App::drawViewMenu() {
    Settings& s = settings;
    bool changed = false;
    heading(headFont, "PANTALLA");
    changed |= toggleItem("Ondas grandes arriba", s.showWaves);
    changed |= toggleItem("Decks plegados en una línea (más biblioteca)", s.decksCollapsed);
    changed |= toggleItem("Pads y efectos en los decks", s.showPerformance);
    changed |= toggleItem("Rack de efectos, pad XY, aislador y loop desplegado", s.rackOpen);
    if (ImGui::BeginMenu("Tamaño de la interfaz")) {
        for (int scale : ui::kUiScales) {
            char label[48];
            // Both formats take the one number; %% prints the percent sign.
            std::snprintf(label, sizeof label, scale == 100 ? "%d %% (como Windows)" : "%d %%", scale);
            if (ImGui::MenuItem(label, nullptr, s.uiScale == scale)) {
                s.uiScale = scale;
                changed = true;
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Restablecer tamaños")) {
        ui::resetLayoutSizes(s);
        changed = true;
    }
    ImGui::TextDisabled("Arrastra las líneas entre zonas para cambiar su tamaño.");
    ImGui::Separator();

    heading(headFont, "ONDAS");
    changed |= toggleItem("Rejilla: pulsos, compases y frases", s.waveGrid);
    changed |= toggleItem("Marcar cortes (sin bombo) y subidones", s.waveStructure);
    // The position in this array is the value kept in waveStyle, so reordering the names would
    // change what a saved setting selects.
    static constexpr const char* kWaveStyles[3] = {"Color de cada plato (graves, medios y agudos en capas)",
                                                   "Tres bandas: graves, medios y agudos",
                                                   "Espectro de color (rojo graves, verde medios, azul agudos)"};
    for (int i = 0; i < 3; ++i) {
        if (ImGui::MenuItem(kWaveStyles[i], nullptr, s.waveStyle == i)) {
            s.waveStyle = i;
            changed = true;
        }
    }
    changed |= toggleItem("Carátula en el centro de los platos", s.coverInJog);
    ImGui::Separator();

    heading(headFont, "DISEÑO");
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < ui::themeCount(); ++i) {
        const ui::Theme& th = ui::themeAt(i);
        const ui::Palette& c = th.colors;
        // The rows all use the label "##th", so the pushed index is what gives each its own ID.
        ImGui::PushID(i + 700);
        // Read before the Selectable, which moves the cursor; the preview and texts are then
        // painted over that row from this point.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // A click applies the theme at once, so the rest of the interface follows without a
        // restart.
        if (ImGui::Selectable("##th", i == ui::currentThemeIndex(), 0, ImVec2(360 * u, 42 * u))) {
            s.theme = i;
            ui::applyTheme(i);
            changed = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", th.description);
        // The miniature is 78u by 32u and uses the listed theme's colours, while the name and
        // description use the active palette so that they stay readable on the current menu.
        const ImVec2 o(p.x + 6 * u, p.y + 5 * u), O(p.x + 84 * u, p.y + 37 * u);
        dl->AddRectFilled(o, O, c.windowBg, 4 * u);
        dl->AddRectFilled(ImVec2(o.x + 3 * u, o.y + 3 * u), ImVec2(O.x - 3 * u, o.y + 13 * u), c.waveBg, 2 * u);
        // Eighteen bars 4u apart: the last ends 75u in, exactly at the strip's right edge.
        // Multiples of four are low bars 9u high, those halfway between are mid bars of 6u, and
        // the odd ones are high bars of 4u.
        for (int j = 0; j < 18; ++j) {
            const float bx = o.x + 5 * u + 4 * u * j, cy = o.y + 8 * u;
            const bool low = j % 4 == 0, mid = j % 4 == 2;
            const float bh = (low ? 9 : mid ? 6 : 4) * u;
            dl->AddRectFilled(ImVec2(bx, cy - bh / 2), ImVec2(bx + 2 * u, cy + bh / 2),
                              low ? c.waveLow : mid ? c.waveMid : c.waveHigh);
        }
        // Two mock decks, each 34u wide, carrying the theme's two accent colours.
        dl->AddRectFilled(ImVec2(o.x + 3 * u, o.y + 16 * u), ImVec2(o.x + 37 * u, O.y - 3 * u), c.panelBg, 2 * u);
        dl->AddRectFilled(ImVec2(o.x + 41 * u, o.y + 16 * u), ImVec2(O.x - 3 * u, O.y - 3 * u), c.panelBg, 2 * u);
        dl->AddRectFilled(ImVec2(o.x + 7 * u, o.y + 20 * u), ImVec2(o.x + 25 * u, o.y + 27 * u), c.accent, 2 * u);
        dl->AddRectFilled(ImVec2(o.x + 45 * u, o.y + 20 * u), ImVec2(o.x + 63 * u, o.y + 27 * u), c.accent2, 2 * u);
        dl->AddText(headFont, 15 * u, ImVec2(p.x + 94 * u, p.y + 3 * u), ui::palette.text, th.name);
        // The text starts 94u in, so 266u ends it at the row's 360u. The full description is in
        // the tooltip.
        const std::string desc = ui::ellipsize(th.description, 266 * u, nullptr, 12.5f * u);
        dl->AddText(nullptr, 12.5f * u, ImVec2(p.x + 94 * u, p.y + 22 * u), ui::palette.textDim, desc.c_str());
        ImGui::PopID();
    }
    if (changed) settings.save();
}

// ImGui's item queries and tooltips refer to the last item submitted, so in each block they must
// stay directly after their button, before another item is added.
void App::drawTopBar(float H) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float x = vp->WorkPos.x, y = vp->WorkPos.y, w = vp->WorkSize.x;
    const float u = ui::unit();
    const float c = y + H / 2, top = c - 17 * u;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette;
    // Left edge of the last control placed, starting 14u inside the window. Whatever lies to its
    // left is still free.
    float e = x + w - 14 * u;
    // Call it before drawing a control; e is then that control's left edge. The first button, 38u
    // wide with no gap, starts 52u from the window's right edge.
    auto place = [&](float width, float gap) { e = e - gap - width; };

    // 1. Background.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + H), ui::lerpColor(pal.windowBg, pal.panelBg, 0.6f));
    dl->AddLine(ImVec2(x, y + H - 0.5f), ImVec2(x + w, y + H - 0.5f), pal.border, 1.0f);
    // 2. Logo.
    const float L = ui::drawLogo(dl, ImVec2(x + 16 * u, c), 28 * u, boldFont, headFont, nullptr);

    // 3-4. Settings button and menu.
    place(38 * u, 0);
    ImGui::SetCursorScreenPos(ImVec2(e, top));
    if (ui::iconButton("##ajustes", ui::Icon::Settings, ImVec2(38 * u, 34 * u), pal.accent, false, true, 0.56f))
        ImGui::OpenPopup("menuajustes");
    const bool midiConnected = midi.hasOpenInput();
    ImGui::SetItemTooltip("%s", ui::settingsButtonTooltip(midiConnected));
    if (midiConnected) dl->AddCircleFilled(ImVec2(e + 31 * u, top + 8 * u), 3.5f * u, pal.good);
    // Applies to the next window begun, so it stays right before BeginPopup. It sets a minimum
    // width; the huge maximum leaves the size open.
    ImGui::SetNextWindowSizeConstraints(ImVec2(300 * u, 0), ImVec2(1e9f, 1e9f));
    if (ImGui::BeginPopup("menuajustes")) {
        if (ImGui::MenuItem("Audio: salida, latencia y auriculares…")) beginAudioSetup();
        if (ImGui::MenuItem(ui::controllerMenuLabel(midiConnected))) showControllerWindow = true;
        if (ImGui::MenuItem("Preferencias…")) showPreferences = true;
        // The check mark shows while fadeStart is zero or more.
        if (ImGui::MenuItem("Programador de eventos…", nullptr, fadeStart >= 0.0)) showScheduler = true;
        if (ImGui::MenuItem("Configurar grabación (carpeta, nombre, listado)…")) showRecordingDialog = true;
        if (ImGui::MenuItem("Organizar biblioteca: listas inteligentes y sugerencias…")) showOrganizer = true;
        if (ImGui::MenuItem("Importar de VirtualDJ: tonalidad, BPM, cues y listas…")) openVdjImport();
        ImGui::Separator();
        if (ImGui::BeginMenu("Vista y diseño")) {
            drawViewMenu();
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Abrir la carpeta de grabaciones")) shellOpen(recordingsFolder());
        if (ImGui::MenuItem("Abrir la carpeta de stems separados")) shellOpen(stems.stemsDir());
        ImGui::Separator();
        if (ImGui::MenuItem("Acerca de DJ Brumo Quintes")) showAbout = true;
        ImGui::EndPopup();
    }

    // 5. Record button.
    {
        std::string label = "Grabar";
        const bool running = recorder.running();
        if (running) {
            // A zero sample rate shows 0 seconds instead of dividing by it.
            const double secs = audioOut.sampleRate ? double(recorder.framesWritten()) / audioOut.sampleRate : 0.0;
            label = "REC  " + formatTime(secs, false);
        }
        // The text starts 32u in, after the dot, and has 12u behind it. The width follows the
        // label, so controls further left shift when the recording time appears.
        const float P = 44 * u + ui::textWidth(headFont, 15 * u, label.c_str());
        place(P, 8 * u);
        ImGui::SetCursorScreenPos(ImVec2(e, top));
        ImGui::InvisibleButton("##rec", ImVec2(P, 34 * u), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        const bool hov = ImGui::IsItemHovered();
        // Reacts to the press, not the release. running was read before this, so the rest of the
        // frame still draws the state from before the click.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            if (running) stopRecording();
            else startRecording();
        } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            showRecordingDialog = true;
        }
        const ImVec2 a(e, top), b(e + P, top + 34 * u);
        ui::Color dot = pal.danger;
        if (running) {
            dl->AddRectFilled(a, b, ui::withAlpha(pal.danger, 0x2E), 7 * u);
            dl->AddRect(a, b, pal.danger, 7 * u, 0, 1.2f * u);
            // Blinks once a second: full colour for the first 0.6 s, then dimmed. At 12.75 the
            // fraction is 0.75, so the dot is dim.
            if (now - std::floor(now) >= 0.6) dot = ui::withAlpha(pal.danger, 0x5A);
        } else {
            dl->AddRectFilled(a, b, hov ? ui::lerpColor(pal.frameBg, pal.danger, 0.12f) : pal.frameBg, 7 * u);
            dl->AddRect(a, b, ui::lerpColor(pal.border, pal.danger, hov ? 0.7f : 0.15f), 7 * u, 0, 1.0f);
        }
        dl->AddCircleFilled(ImVec2(e + 18 * u, c), 5.5f * u, dot);
        dl->AddText(headFont, 15 * u, ImVec2(e + 32 * u, c - 9 * u), pal.text, label.c_str());
        if (running) ImGui::SetItemTooltip("Grabando en %s · clic para detener", platform::displayUtf8(recorder.path()).c_str());
        else ImGui::SetItemTooltip("Graba la salida master en WAV. Clic derecho: configurar carpeta, nombre y formato.");
    }

    // 6. Effects left engaged.
    {
        // The function receives the running edge by pointer; the value it leaves there is where
        // the next control continues.
        float right = e;
        drawFxSummaryButton(&right, top, 34 * u);
        e = right;
    }

    // 7. Lab button.
    {
        const char* text = "BRUMOKEY ⚡";
        const float V = ui::textWidth(headFont, 14 * u, text) + 24 * u;
        place(V, 8 * u);
        ImGui::SetCursorScreenPos(ImVec2(e, top));
        ImGui::InvisibleButton("##brumokey_btn", ImVec2(V, 34 * u), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        const bool hov = ImGui::IsItemHovered();
        // With the separate window open a left click just closes it; otherwise it switches between
        // page 3 and page 0. A right click toggles the window and leaves page 3 first, so this
        // button does not show both at once.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            if (showMixLabWindow) showMixLabWindow = false;
            else mainView = mainView == 3 ? 0 : 3;
        } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            if (mainView == 3) mainView = 0;
            showMixLabWindow = !showMixLabWindow;
        }
        const bool on = mainView == 3 || showMixLabWindow;
        const ImVec2 a(e, top), b(e + V, top + 34 * u);
        if (on) {
            dl->AddRectFilled(a, b, ui::withAlpha(pal.accent, 0x37), 7 * u);
            dl->AddRect(a, b, pal.accent, 7 * u, 0, 1.2f * u);
        } else {
            dl->AddRectFilled(a, b, ui::lerpColor(pal.frameBg, pal.accent, hov ? 0.22f : 0.1f), 7 * u);
            dl->AddRect(a, b, ui::lerpColor(pal.border, pal.accent, hov ? 0.85f : 0.45f), 7 * u, 0, 1.2f * u);
        }
        dl->AddText(headFont, 14 * u, ImVec2(e + 12 * u, c - 8 * u), on ? pal.accent : pal.text, text);
        ImGui::SetItemTooltip("Abrir/cerrar la ventana interna BRUMOKEY / MIX LAB (rueda armónica, banco A→B, auto-set y colores).\n"
                              "Clic derecho: fijar como vista acoplada arriba.");
    }

    // 8-9. Audio button and the headphones popup.
    {
        place(96 * u, 8 * u);
        ImGui::SetCursorScreenPos(ImVec2(e, top));
        // Lit while either deck is sent to the headphones or the audio setup is open.
        const bool lit = engine.controls[0].pfl.load() || engine.controls[1].pfl.load() || showAudioSetup;
        if (ui::iconLabelButton("##auriculares", ui::Icon::Headphones, "AUDIO", pal.caution, lit, ImVec2(96 * u, 34 * u),
                                true, headFont, 12.5f * u)) {
            if (showAudioSetup) showAudioSetup = false;
            else beginAudioSetup();
        }
        // Asks about the AUDIO button above, so no other item may come between them.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("auriculares");
        ImGui::SetItemTooltip("Clic izquierdo: abrir CONFIGURACIÓN DE AUDIO (Altavoces chan 1&2 + Audífonos chan 3&4)\n"
                              "Clic derecho: ajuste rápido de volumen de cascos y CUE A / CUE B");
        if (ImGui::BeginPopup("auriculares")) {
            ImGui::PushFont(headFont, 15.0f);
            ImGui::TextUnformatted("AURICULARES");
            ImGui::PopFont();
            // Without a headphone device and with output mode 0 there is nowhere to send the cue,
            // so the popup offers the audio setup instead of the knobs.
            if (!audioOut.headphoneDeviceName.empty() || audioOut.outputMode != 0) {
                float vol = engine.headphoneVolume.load();
                // The knob edits a local copy that is written back only when it reports a change;
                // an untouched knob therefore never overwrites a volume set elsewhere.
                if (ui::knob("##hpvol", "VOLUMEN", &vol, 0, 1, 0.7f, false, 18 * u, pal.caution, "Volumen de auriculares"))
                    engine.headphoneVolume.exchange(vol);
                ImGui::SameLine(0, 24 * u);
                float mix = engine.headphoneMix.load();
                char tip[96];
                // 0 is all cue and 1 all master: a mix of 0.25 reads 75 % preescucha / 25 %
                // master.
                std::snprintf(tip, sizeof tip, "Mezcla: %d %% preescucha / %d %% master",
                              int(std::lround((1 - mix) * 100)), int(std::lround(mix * 100)));
                if (ui::knob("##hpmix", "CUE / MASTER", &mix, 0, 1, 0.0f, false, 18 * u, pal.caution, tip))
                    engine.headphoneMix.exchange(mix);
            } else {
                ImGui::TextDisabled("La preescucha necesita una salida de auriculares.");
                if (ui::button("Configurar la salida…##hpcfg", pal.caution, false, ImVec2(240 * u, 28 * u))) {
                    beginAudioSetup();
                    // Closes the popup so that it does not stay over the audio setup.
                    ImGui::CloseCurrentPopup();
                }
            }
            for (int d = 0; d < 2; ++d) {
                if (d) ImGui::SameLine();
                const bool cue = engine.controls[d].pfl.load();
                // The part after ## keeps the ID apart from the visible text. The click requests
                // the opposite of the state read just above.
                if (ui::button(d ? "CUE B##pflb" : "CUE A##pfla", pal.caution, cue, ImVec2(118 * u, 28 * u)))
                    setHeadphoneCue(d, !cue);
            }
            ImGui::EndPopup();
        }
    }

    // 10. Master volume.
    {
        place(24 * u, 16 * u);
        ImGui::SetCursorScreenPos(ImVec2(e, c - 12 * u));
        float v = engine.masterVolume.load();
        char tip[64];
        // Built before the knob runs, so during a drag the figure is one frame behind.
        std::snprintf(tip, sizeof tip, "Master %.1f dB · doble clic: por defecto", ui::masterVolumeDb(v));
        if (ui::knob("##master", nullptr, &v, 0, 1, 0.8f, false, 12 * u, pal.text, tip)) engine.masterVolume.exchange(v);
    }

    // 11. Master meters.
    {
        // 8.5 % of the window's width, held between 90u and 150u: with u 1, a window 1400 wide
        // gives 119.
        const float Wm = std::min(150 * u, std::max(90 * u, 0.085f * w));
        place(Wm, 10 * u);
        // The lamp stores the time it goes out, so no timer has to be reset; the limiter lamp
        // below works the same way.
        const bool clip = clipLampUntil > now;
        ui::horizontalMeter(dl, ImVec2(e, c - 6 * u), ImVec2(e + Wm, c - u), masterHold[0], masterHold[0], clip);
        // The second channel mirrors the first around the bar's centre line, with 2u between them.
        ui::horizontalMeter(dl, ImVec2(e, c + u), ImVec2(e + Wm, c + 6 * u), masterHold[1], masterHold[1], clip);
    }

    // 12. Limiter lamp.
    {
        const float Wl = ui::textWidth(headFont, 12 * u, "LIM") + 10 * u;
        place(Wl, 8 * u);
        const bool lit = limiterLampUntil > now;
        const ImVec2 a(e, c - 8 * u), b(e + Wl, c + 8 * u);
        dl->AddRectFilled(a, b, lit ? pal.caution : pal.frameBg, 4 * u);
        ui::textCentered(dl, a, b, lit ? ui::textColorOn(pal.caution) : pal.textDim, "LIM", headFont, 12 * u);
        ImGui::SetCursorScreenPos(a);
        // Exists to carry the tooltip; its click result is ignored.
        ImGui::InvisibleButton("##limtip", ImVec2(Wl, 16 * u));
        ImGui::SetItemTooltip("Limitador del master: se enciende cuando evita la saturación (%u veces)",
                              static_cast<unsigned>(engine.limiterHits.load()));
    }

    // 13. "Master".
    {
        const float wt = ui::textWidth(headFont, 14 * u, "Master");
        place(wt, 8 * u);
        dl->AddText(headFont, 14 * u, ImVec2(e, c - 8.5f * u), pal.textDim, "Master");
    }

    // 14. View menu button.
    place(38 * u, 18 * u);
    ImGui::SetCursorScreenPos(ImVec2(e, top));
    if (ui::iconButton("##vista", ui::Icon::Layout, ImVec2(38 * u, 34 * u), pal.accent, false, true, 0.56f))
        ImGui::OpenPopup("menuvista");
    ImGui::SetItemTooltip("Vista: ondas, decks, rejilla, colores y diseño");
    ImGui::SetNextWindowSizeConstraints(ImVec2(320 * u, 0), ImVec2(1e9f, 1e9f));
    if (ImGui::BeginPopup("menuvista")) {
        // The same menu as under "Vista y diseño", opened here without the submenu.
        drawViewMenu();
        ImGui::EndPopup();
    }

    // 15. Large-waveform button.
    place(38 * u, 6 * u);
    ImGui::SetCursorScreenPos(ImVec2(e, top));
    if (ui::iconButton("##ondas", ui::Icon::Waveform, ImVec2(38 * u, 34 * u), pal.accent, settings.showWaves, true, 0.6f)) {
        settings.showWaves = !settings.showWaves;
        // Saved here because this shortcut bypasses the view menu and its save.
        settings.save();
    }
    // Chosen after the click was handled, so the text already matches the new state.
    ImGui::SetItemTooltip("%s", settings.showWaves
                                    ? "Ondas grandes: activadas (clic para ocultarlas y ganar sitio para la biblioteca)"
                                    : "Ondas grandes: ocultas (clic para mostrarlas arriba)");

    // 16. Page tabs.
    std::string labels[ui::kPageTabCount];
    int openJobs = 0;
    // Finished and failed jobs do not count, so the number drops as soon as a job ends either way.
    for (const StemJobView& j : stems.jobs()) openJobs += (!j.done && !j.failed) ? 1 : 0;
    float widths[ui::kPageTabCount];
    float textWidths[ui::kPageTabCount];
    float S = 0, textSum = 0;
    for (int i = 0; i < ui::kPageTabCount; ++i) {
        // The stems tab is recognised by its page number, so it keeps its counter wherever it
        // stands in the row.
        labels[i] = ui::pageTab(i).page == 1 ? ui::stemsTabLabel(openJobs) : ui::pageTab(i).label;
        // Measured at the normal 15u size; the final widths are scaled from this instead of
        // measured again.
        textWidths[i] = ui::textWidth(headFont, 15 * u, labels[i].c_str());
        textSum += textWidths[i];
    }
    // A window too narrow for the tabs between the logo and the controls tightens them (less
    // padding, then a face down to 12u) rather than letting them run under the buttons.
    float tabFontSize = 15 * u, tabPad = 30 * u;
    // Uses the same margins as pageTabsLeft, 16u before the controls and 24u after the logo.
    // Change them together, or the fit and the placement disagree.
    const float room = e - 16 * u - (x + 16 * u + L + 24 * u);
    // Padding gives way first. With u 1, four tabs, 560 of text and room for 620, the padding
    // drops from 30 to 15 and the 15u text stays.
    if (textSum + ui::kPageTabCount * tabPad > room)
        tabPad = std::max(12 * u, (room - textSum) / ui::kPageTabCount);
    // Runs when padding alone was not enough. With room for 590 the padding stops at 12, and the
    // text shrinks to 15 * (590 - 48) / 560, about 14.5. The textSum test guards the division.
    if (textSum + ui::kPageTabCount * tabPad > room && textSum > 0)
        tabFontSize = std::max(12 * u, 15 * u * (room - ui::kPageTabCount * tabPad) / textSum);
    for (int i = 0; i < ui::kPageTabCount; ++i) {
        widths[i] = textWidths[i] * tabFontSize / (15 * u) + tabPad;
        S += widths[i];
    }
    float tx = ui::pageTabsLeft(x, w, u, L, e, S);
    for (int i = 0; i < ui::kPageTabCount; ++i) {
        const ui::PageTab& tab = ui::pageTab(i);
        // The tabs share the label "##modo", so the index makes their IDs distinct.
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(tx, y));
        // Choosing a page also closes the separate lab window. mainView changes before the
        // highlight is worked out, so the clicked tab lights up in the same frame.
        if (ImGui::InvisibleButton("##modo", ImVec2(widths[i], H - 1))) {
            showMixLabWindow = false;
            mainView = tab.page;
        }
        const bool hov = ImGui::IsItemHovered();
        ImGui::PopID();
        ImGui::SetItemTooltip("%s", tab.tooltip);
        const bool current = mainView == tab.page;
        const ui::Color col = current ? pal.text : hov ? ui::lerpColor(pal.textDim, pal.text, 0.6f) : pal.textDim;
        ui::textCentered(dl, ImVec2(tx, y), ImVec2(tx + widths[i], y + H), col, labels[i].c_str(), headFont, tabFontSize);
        // The underline is inset 14u at normal padding. With tightened tabs it uses half the
        // padding, so 12u gives 6u and the line stays as wide as the text.
        const float barInset = std::min(14 * u, tabPad / 2);
        if (current)
            dl->AddRectFilled(ImVec2(tx + barInset, y + H - 3 * u), ImVec2(tx + widths[i] - barInset, y + H), pal.accent, 2 * u);
        tx += widths[i];
    }
}

} // namespace zol
