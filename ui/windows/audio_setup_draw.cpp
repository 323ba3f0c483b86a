// Drawing of the audio set-up window "CONFIGURACIÓN DE AUDIO" for the App: navigation rail,
// routing cards, the two output rows, the CUE panel and the bottom line. Every routing change is
// applied (and saved) at once through App::openAudio. UI thread only.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/app.h"
#include "app/data_dir.h"
#include "ui/windows/audio_setup_window.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

// Packed colours in Dear ImGui's default order, alpha, blue, green, red from the high byte down.
// kCardOn 0xFF9B7653 is therefore red 0x53, green 0x76, blue 0x9B: a blue, not a brown.
constexpr ImU32 kRailBg = 0xFF2B2828, kRailEdge = 0xFF1B1919, kRailSelected = 0xFF1C1A1A, kRailHover = 0xFF383434;
constexpr ImU32 kRailGlyph = 0xFFE6E1E1, kRailLabelOn = 0xFFFFFFFF, kRailLabelOff = 0xFFB9B4B4;
constexpr ImU32 kGroupBg = 0xFF1E1C1C, kGroupTitle = 0xFFF0EBEB;
constexpr ImU32 kCardOn = 0xFF9B7653, kCardOnHover = 0xFFB08862, kCardOff = 0xFF423E3E, kCardOffHover = 0xFF544E4E;
constexpr ImU32 kCardEdgeOn = 0xFFE1B48C, kCardEdgeOff = 0xFF645F5F, kCardGlyph = 0xFFF5F0F0, kCardText = 0xFFF5F5F5;

// The glyph is first looked up as a drawn icon; its text is used only when glyphIcon knows no icon
// for it.
struct RailEntry {
    const char* glyph;
    const char* label;
};
// The position in this table is the case number in the rail's switch in drawAudioSetup, and entry
// 1 is the one shown as selected. Moving an entry means changing both places.
constexpr RailEntry kRail[8] = {{"🎓", "TUTORIALES"}, {"🔊", "AUDIO"},     {"🖥", "CARÁTULA"},  {"🎚", "CONTROLADORE"},
                                {"⚙", "OPCIONES"},    {"🎧", "STEMS / IA"}, {"🧪", "MIX LAB"}, {"📁", "GRABACIONES"}};

} // namespace

std::string App::audioDeviceLabel(const std::string& name, const std::string& defaultName) {
    return ui::audioDeviceLabel(name, defaultName);
}

// The invisible button takes the click and the layout space, and the card is then painted over it
// with the draw list. Returns true in the frame of the click and keeps no state: the caller passes
// `selected` and changes whatever lies behind it. The id must be unique within the current ImGui
// window.
bool App::drawAudioChoiceCard(const char* id, const char* glyph, const char* line1, const char* line2, bool selected,
                              const ImVec2& size) {
    const float u = ui::unit();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hov = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddRectFilled(p, q, selected ? (hov ? kCardOnHover : kCardOn) : (hov ? kCardOffHover : kCardOff), 2 * u);
    dl->AddRect(p, q, selected ? kCardEdgeOn : kCardEdgeOff, 2 * u, 0, u);
    // A known glyph becomes a vector icon, so it does not depend on the font; otherwise the text
    // itself is drawn, centred in height by its 18-unit size.
    const ui::Icon icon = ui::glyphIcon(glyph);
    if (icon != ui::Icon::None) ui::drawIcon(dl, icon, ImVec2(p.x + 21 * u, p.y + size.y / 2), 18 * u, kCardGlyph);
    else dl->AddText(headFont, 18 * u, ImVec2(p.x + 12 * u, p.y + (size.y - 18 * u) / 2), kCardGlyph, glyph);
    // Two lines share the height in bands that overlap slightly. On a 44-unit card the upper band
    // runs from 4 to 22.88 units and the lower from 21.12 to 40, so each has 18.88 units for
    // 12-unit text. Null and empty both mean a single line.
    if (line2 && *line2) {
        ui::textCentered(dl, ImVec2(p.x + 42 * u, p.y + 4 * u), ImVec2(q.x - 6 * u, p.y + 0.52f * size.y), kCardText,
                         line1, headFont, 12 * u);
        ui::textCentered(dl, ImVec2(p.x + 42 * u, p.y + 0.48f * size.y), ImVec2(q.x - 6 * u, q.y - 4 * u), kCardText,
                         line2, headFont, 12 * u);
    } else {
        ui::textCentered(dl, ImVec2(p.x + 42 * u, p.y), ImVec2(q.x - 6 * u, q.y), kCardText, line1, headFont, 12.5f * u);
    }
    return clicked;
}

// The widgets edit the configuration in place and set `apply`; the output is reopened at most
// once, at the end, after the window is finished. Positions in the main area are absolute screen
// coordinates worked out from its origin, so a change of one height has to be carried into the
// offsets below it.
void App::drawAudioSetup() {
    const float u = ui::unit();
    // A reference, not a copy: an edit stays in the App's configuration even in a frame that does
    // not reopen the output.
    AudioConfig& c = appliedAudio;
    const std::vector<AudioDeviceInfo>& devs = audioOut.devices;
    ui::AudioSetupWindowState& ws = ui::audioSetupWindowState();
    bool apply = false;

    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(980 * u, 620 * u), ImGuiCond_Appearing);
    // Begin is what reads the window background, so the colour can be popped right after it,
    // before the early return.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.18f, 0.18f, 0.19f, 1.0f));
    const bool open = ImGui::Begin("CONFIGURACIÓN DE AUDIO", &showAudioSetup, ImGuiWindowFlags_NoCollapse);
    ImGui::PopStyleColor();
    // A collapsed or clipped window still needs its End.
    if (!open) {
        ImGui::End();
        return;
    }
    // Resolved names for display: an empty main device means the default one, and an empty
    // headphone device means the main one. With both empty and a default "Card A", D, M and Hn are
    // "Card A". They are copies, so edits to the configuration further down do not change them
    // until the next frame.
    const std::string D = ui::defaultDeviceName(devs);
    const std::string M = c.device.empty() ? D : c.device;
    const std::string Hn = c.hpDevice.empty() ? M : c.hpDevice;

    // Navigation rail.
    ImGui::BeginChild("vdj_left_nav", ImVec2(98 * u, 0));
    {
        // Fetched inside the child, because a child window has a draw list of its own; the main
        // area fetches another one below.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 a = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
        dl->AddRectFilled(a, ImVec2(a.x + sz.x, a.y + sz.y), kRailBg);
        dl->AddLine(ImVec2(a.x + sz.x - 1, a.y), ImVec2(a.x + sz.x - 1, a.y + sz.y), kRailEdge);
        for (int n = 0; n < 8; ++n) {
            char id[16];
            std::snprintf(id, sizeof id, "##vnav%d", n);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const bool clicked = ImGui::InvisibleButton(id, ImVec2(96 * u, 54 * u));
            const bool hov = ImGui::IsItemHovered();
            // The background is painted after the button but before icon and label, so it lies
            // beneath them. Entry 1 stands for this window and stays marked without hover.
            if (n == 1 || hov) dl->AddRectFilled(p, ImVec2(p.x + 96 * u, p.y + 54 * u), n == 1 ? kRailSelected : kRailHover);
            const ui::Icon icon = ui::glyphIcon(kRail[n].glyph);
            if (icon != ui::Icon::None) ui::drawIcon(dl, icon, ImVec2(p.x + 48 * u, p.y + 18 * u), 18 * u, kRailGlyph);
            else ui::textCentered(dl, ImVec2(p.x, p.y + 6 * u), ImVec2(p.x + 96 * u, p.y + 30 * u), kRailGlyph,
                                  kRail[n].glyph, headFont, 18 * u);
            ui::textCentered(dl, ImVec2(p.x, p.y + 32 * u), ImVec2(p.x + 96 * u, p.y + 50 * u),
                             n == 1 ? kRailLabelOn : kRailLabelOff, kRail[n].label, nullptr, 10 * u);
            // Painting is complete here; the switch below runs only for a clicked entry.
            if (!clicked) continue;
            switch (n) {
            case 3: showControllerWindow = true; break;
            case 4: showOrganizer = true; break;
            // The two entries that change the main view also close this window, while the ones
            // that open another window leave it up.
            case 5: mainView = 1; showAudioSetup = false; break;
            case 6: mainView = 3; showAudioSetup = false; break;
            case 7: showRecordingDialog = true; break;
            default: break;
            }
        }
        // Placed from the child's bottom edge rather than after the last entry, so the line stays
        // down there at any window height.
        ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + sz.y - 22 * u));
        ImGui::TextDisabled(" v0.14.0 Pro");
    }
    // EndChild is required whatever BeginChild returned, which is why its result is not tested.
    ImGui::EndChild();
    ImGui::SameLine(0, 12 * u);
    ImGui::BeginChild("vdj_audio_main");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float v = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float X = origin.x, Y = origin.y;

    // A working copy: applyAudioCard may change it, and it goes back to the engine only when
    // mixChanged says so.
    float hpMix = engine.headphoneMix.load();
    // Draws one routing card at a screen position and, on a click, lets applyAudioCard edit the
    // configuration. The lit state is computed from the configuration each frame, so no separate
    // selection has to be kept in step.
    auto card = [&](const char* id, const char* glyph, const char* l1, const char* l2, ui::AudioCard kind, float cx,
                    float cy, float cw) {
        ImGui::SetCursorScreenPos(ImVec2(cx, cy));
        if (drawAudioChoiceCard(id, glyph, l1, l2, ui::audioCardSelected(c, kind, devs), ImVec2(cw, 44 * u))) {
            bool mixChanged = false;
            // A false result means the card could not be applied, so the output is not reopened
            // for it.
            if (ui::applyAudioCard(c, kind, devs, hpMix, mixChanged)) apply = true;
            if (mixChanged) {
                // The engine value and the stored setting are written together so that they do not
                // drift apart.
                engine.headphoneMix.exchange(hpMix);
                settings.hpMix = hpMix;
            }
        }
    };
    // Paints a group's title tab and body and returns the y of its first card. The body is 170
    // units high: cards start 10 units down, and three of 44 units at a 52-unit pitch end at 158,
    // leaving 12 units below. A fourth card would need a taller body and a larger offset for the
    // output rows.
    auto group = [&](const char* title, float gx, float gw) {
        const float bodyTop = Y + 22 * u;
        dl->AddRectFilled(ImVec2(gx + 8 * u, Y), ImVec2(gx + 115 * u, bodyTop), kGroupBg, 3 * u, ImDrawFlags_RoundCornersTop);
        ui::textCentered(dl, ImVec2(gx + 8 * u, Y), ImVec2(gx + 115 * u, bodyTop), kGroupTitle, title, headFont, 11.5f * u);
        dl->AddRectFilled(ImVec2(gx, bodyTop), ImVec2(gx + gw, bodyTop + 170 * u), kGroupBg, 3 * u);
        return bodyTop + 10 * u;
    };
    // Groups of cards.
    const float g1 = X, w1 = 196 * u;
    // The middle group takes what the two 196-unit side groups and two 10-unit gaps leave: 870
    // units of width give 458. Below 732 units the 320 minimum holds and the right group runs past
    // the visible width.
    const float hwW = std::max(v - 2 * 196 * u - 20 * u, 320 * u);
    const float g2 = g1 + w1 + 10 * u, g3 = g2 + hwW + 10 * u;
    float cy = group("SALIDAS", g1, w1);
    card("##sal_solo", "🔊", "SOLO ALTAVOCES", "", ui::AudioCard::SpeakersOnly, g1 + 10 * u, cy, 176 * u);
    card("##sal_hp", "🎧", "ALTAVOCES +", "AUDIFONOS", ui::AudioCard::SpeakersHeadphones, g1 + 10 * u, cy + 52 * u, 176 * u);
    card("##sal_decks", "🎚", "DECKS", "SEPARADOS", ui::AudioCard::DecksSeparated, g1 + 10 * u, cy + 104 * u, 176 * u);
    cy = group("HARDWARE", g2, hwW);
    // Two cards per row with three 10-unit margins, so a 458-unit group gives cards of 214 units.
    const float cw = (hwW - 30 * u) / 2;
    card("##hw_int", "💻", "AUDIO", "INTERCONSTRUIDO", ui::AudioCard::BuiltIn, g2 + 10 * u, cy, cw);
    card("##hw_usb", "🎛", "TARJETA(S) DE AUDIO", "USB", ui::AudioCard::UsbCard, g2 + 20 * u + cw, cy, cw);
    card("##hw_ysplit", "🔀", "DIVISOR EN \"Y\" DE", "ESTEREO A MONOAURAL", ui::AudioCard::YSplitter, g2 + 10 * u,
         cy + 52 * u, cw);
    // Shown under the same condition that applyAudioCard checks for this card.
    if (devs.size() >= 2)
        card("##hw_2cards", "🔊+🎧", "2 DISPOSITIVOS PC", "(ALTAVOCES + CASCOS)", ui::AudioCard::TwoDevices,
             g2 + 20 * u + cw, cy + 52 * u, cw);
    cy = group("ENTRADAS", g3, w1);
    {
        // The four arrays run in parallel, one index per card. A click flips the flag in the
        // window state and does not reopen the output.
        bool* flags[3] = {&ws.micOn, &ws.timecodeOn, &ws.lineOn};
        const char* ids[3] = {"##ent_mic", "##ent_tc", "##ent_line"};
        const char* glyphs[3] = {"🎤", "💿", "🔌"};
        const char* names[3] = {"MICRÓFONO", "CÓDIGO DE TIEMPO", "ENTRADA DE LÍNEA"};
        for (int i = 0; i < 3; ++i) {
            ImGui::SetCursorScreenPos(ImVec2(g3 + 10 * u, cy + 52 * u * i));
            if (drawAudioChoiceCard(ids[i], glyphs[i], names[i], "", *flags[i], ImVec2(176 * u, 44 * u)))
                *flags[i] = !*flags[i];
        }
    }

    // Output rows.
    float rowY = Y + 22 * u + 170 * u + 18 * u;
    // 210 units below the origin: the 22-unit tab, the 170-unit body and an 18-unit gap. It must
    // follow any change of the heights in `group`.
    ImGui::SetCursorScreenPos(ImVec2(X, rowY));
    ImGui::TextColored(ImVec4(0.88f, 0.88f, 0.90f, 1.0f), "Salidas");
    // The offset counts from the left of the child, so the 170-unit button ends 5 units before the
    // right edge.
    ImGui::SameLine(v - 175 * u);
    if (ui::iconLabelButton("##refresh_dev", ui::Icon::Refresh, "Actualizar dispositivos", ui::palette.accent, false,
                            ImVec2(170 * u, 22 * u)))
        audioOut.refreshDevices();
    // The device list takes the width the row's other items leave. Those are 128, 155, 78, 52, 24
    // and 28 units wide, 465 together, plus 26 of spacing, which makes 491 of the 493 subtracted.
    // Widening one of them means raising this number.
    const float devW = std::max(v - 493 * u, 240 * u);
    // Device list for either row. `shown` is the resolved name, so the entry in use is marked even
    // when the configuration holds an empty name.
    auto deviceCombo = [&](const char* id, const std::string& shown, bool second) {
        ImGui::SetNextItemWidth(devW);
        if (ImGui::BeginCombo(id, audioDeviceLabel(shown, D).c_str())) {
            for (size_t i = 0; i < devs.size(); ++i) {
                // The index serves as ID, so two devices with the same label do not collide.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(audioDeviceLabel(devs[i].name, D).c_str(), devs[i].name == shown)) {
                    if (!second) {
                        c.device = devs[i].name;
                        // An empty headphone name would follow the main device; here it is pinned
                        // to the device just chosen, so later changes of the main one leave it
                        // where it is.
                        if (c.hpDevice.empty()) c.hpDevice = devs[i].name;
                    } else {
                        c.hpDevice = devs[i].name;
                        // The main device is pinned to the name the first row was showing, so it
                        // no longer depends on which device is the default.
                        if (c.device.empty()) c.device = M;
                    }
                    apply = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    };
    // Channel list for either row, working directly on the configuration field.
    auto chanCombo = [&](const char* id, int32_t& pair) {
        // Written back through the reference, so an index outside the table is corrected in the
        // configuration as well: a stored -1 becomes 0.
        pair = std::clamp(pair, 0, ui::kChannelPairCount - 1);
        ImGui::SetNextItemWidth(155 * u);
        if (ImGui::BeginCombo(id, ui::channelPairName(pair))) {
            for (int i = 0; i < ui::kChannelPairCount; ++i)
                if (ImGui::Selectable(ui::channelPairName(i), i == pair)) {
                    pair = i;
                    apply = true;
                }
            ImGui::EndCombo();
        }
    };
    // Length of the test tone, 0.65 seconds counted in frames: 31200 at 48000 Hz.
    const int toneFrames = static_cast<int>(engine.sampleRate * 0.65);
    // Tightens the gaps of both output rows; devW counts on these 4 units. The matching pop comes
    // after the second row or its "+" button.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * u, 4 * u));
    rowY += 24 * u;
    ImGui::SetCursorScreenPos(ImVec2(X, rowY));
    ImGui::SetNextItemWidth(128 * u);
    // Both rows share audioOutMode: "Deck 1" here turns the second row into "Deck 2", and going
    // back to "Altavoces" turns it into "Audífonos".
    if (ImGui::BeginCombo("##role1", c.audioOutMode == 2 ? "Deck 1" : "Altavoces")) {
        if (ImGui::Selectable("Altavoces", c.audioOutMode != 2)) c.audioOutMode = 1;
        if (ImGui::Selectable("Deck 1", c.audioOutMode == 2)) c.audioOutMode = 2;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    deviceCombo("##dev1", M, false);
    ImGui::SameLine();
    chanCombo("##chan1", c.audioSpkChan);
    ImGui::SameLine();
    if (ImGui::Button("Aplicar##ap1", ImVec2(78 * u, 26 * u))) apply = true;
    ImGui::SameLine();
    if (ui::iconButton("##test1", ui::Icon::Music, ImVec2(52 * u, 26 * u), ui::palette.accent)) {
        // The target is stored before the frame count, so a thread that sees the new count also
        // sees the new target. The second row's test button keeps the same order.
        engine.testToneTarget.exchange(1);
        engine.testToneFrames.exchange(toneFrames);
    }
    // The label is a temporary, but it lives until the end of the whole call, so its c_str() is
    // valid while the tooltip is formatted.
    ImGui::SetItemTooltip("Probar sonido en Altavoces (%s · %s)", audioDeviceLabel(M, D).c_str(),
                          ui::channelPairName(c.audioSpkChan));
    ImGui::SameLine();
    // Does not remove the row: an empty name makes the first output fall back to the default
    // device.
    if (ImGui::Button("×##del1", ImVec2(24 * u, 26 * u))) {
        c.device.clear();
        apply = true;
    }
    // The second row exists in the headphone and separate-deck modes. A mode chosen in the first
    // row's list already counts here in the same frame.
    if (c.audioOutMode != 0) {
        ImGui::SameLine(0, 6 * u);
        // Swaps the configuration at once, while the device names in the rows come from M and Hn
        // and so change over in the next frame.
        if (ImGui::Button("⇅##swap_rows", ImVec2(28 * u, 26 * u))) {
            ui::swapAudioRows(c);
            apply = true;
        }
        ImGui::SetItemTooltip("Intercambiar canales / dispositivos entre Altavoces y Audífonos");
        rowY += 32 * u;
        ImGui::SetCursorScreenPos(ImVec2(X, rowY));
        ImGui::SetNextItemWidth(128 * u);
        if (ImGui::BeginCombo("##role2", c.audioOutMode == 2 ? "Deck 2" : "Audífonos")) {
            if (ImGui::Selectable("Audífonos", c.audioOutMode == 1)) c.audioOutMode = 1;
            if (ImGui::Selectable("Deck 2", c.audioOutMode == 2)) c.audioOutMode = 2;
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        deviceCombo("##dev2", Hn, true);
        ImGui::SameLine();
        chanCombo("##chan2", c.audioHpChan);
        ImGui::SameLine();
        if (ImGui::Button("Aplicar##ap2", ImVec2(78 * u, 26 * u))) apply = true;
        ImGui::SameLine();
        if (ui::iconButton("##test2", ui::Icon::Headphones, ImVec2(52 * u, 26 * u), ui::palette.caution)) {
            engine.testToneTarget.exchange(2);
            engine.testToneFrames.exchange(toneFrames);
        }
        ImGui::SetItemTooltip("Probar tono de Preescucha (CUE) en Audífonos (%s · %s)", audioDeviceLabel(Hn, D).c_str(),
                              ui::channelPairName(c.audioHpChan));
        ImGui::SameLine();
        // Switches the second output off but keeps its device name, so the "+" button brings the
        // row back with the same device.
        if (ImGui::Button("×##del2", ImVec2(24 * u, 26 * u))) {
            c.audioOutMode = 0;
            c.hpRouting = 0;
            apply = true;
        }
    } else {
        ImGui::SetCursorScreenPos(ImVec2(X + v - 60 * u, rowY));
        // Sets the same mode, headphone channels and routing as the ALTAVOCES + AUDIFONOS card,
        // but leaves the speaker channels and the headphone mix alone.
        if (ImGui::Button("+##add_hp_row", ImVec2(28 * u, 24 * u))) {
            c.audioOutMode = 1;
            c.audioHpChan = 1;
            c.hpRouting = 1;
            apply = true;
        }
        ImGui::SetItemTooltip("Añadir salida de Audífonos (Preescucha)");
    }
    ImGui::PopStyleVar();

    // CUE panel.
    const float cueY = rowY + 26 * u + 8 * u;
    // Computed from rowY, which is 32 units lower when the second row is shown, so the panel moves
    // down with it.
    ImGui::SetCursorScreenPos(ImVec2(X, cueY));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.12f, 0.12f, 0.13f, 1.0f));
    ImGui::BeginChild("vdj_cue_panel", ImVec2(v, 128 * u), ImGuiChildFlags_Borders);
    {
        const ui::Palette& pal = ui::palette;
        {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float fs = ImGui::GetFontSize();
            ui::drawIcon(ImGui::GetWindowDrawList(), ui::Icon::Headphones, ImVec2(at.x + fs / 2, at.y + fs / 2), fs,
                         pal.caution);
            ImGui::SetCursorScreenPos(ImVec2(at.x + fs * 1.4f, at.y));
            ImGui::TextColored(ui::toVec4(pal.caution), "CONTROL DIRECTO DE PREESCUCHA (CASCOS) Y ESTADO:");
        }
        for (int d = 0; d < 2; ++d) {
            if (d) ImGui::SameLine(0, 8 * u);
            // Read once per deck, so that the label, the lit state and the value a click sets
            // agree even if the flag changes meanwhile.
            const bool cue = engine.controls[d].pfl.load();
            const char* label = d ? (cue ? "CUE PLATO B [ACTIVO]" : "CUE PLATO B (Preescuchar)")
                                  : (cue ? "CUE PLATO A [ACTIVO]" : "CUE PLATO A (Preescuchar)");
            if (ui::iconLabelButton(d ? "##cueb" : "##cuea", ui::Icon::Headphones, label, pal.caution, cue,
                                    ImVec2(215 * u, 28 * u), true, headFont, 12 * u))
                setHeadphoneCue(d, !cue);
        }
        ImGui::SameLine(0, 14 * u);
        // The engine holds 0 to 1 and the slider shows percent.
        float vol = engine.headphoneVolume.load() * 100.0f;
        ImGui::SetNextItemWidth(165 * u);
        if (ui::valueSliderFloat("##hpvol_sl", &vol, 0, 100, "Vol. Cascos: %.0f %%")) {
            // A value typed into the slider with Ctrl+click can lie outside its range, so the
            // clamp is needed: 150 is stored as 1.0.
            const float x = std::clamp(vol / 100.0f, 0.0f, 1.0f);
            engine.headphoneVolume.exchange(x);
            settings.hpVol = x;
        }
        ImGui::SameLine(0, 10 * u);
        // The mix runs the other way from the slider: 0 is cue alone and 1 is master alone. A mix
        // of 0.25 shows as 75 %, and setting 75 % stores 0.25 again.
        float cue = (1.0f - engine.headphoneMix.load()) * 100.0f;
        ImGui::SetNextItemWidth(185 * u);
        if (ui::valueSliderFloat("##hpmix_sl", &cue, 0, 100, "Preescucha CUE: %.0f %%")) {
            const float x = std::clamp(1.0f - cue / 100.0f, 0.0f, 1.0f);
            engine.headphoneMix.exchange(x);
            settings.hpMix = x;
        }
        // The text is a format string, hence the doubled percent signs.
        ImGui::SetItemTooltip("100 %% = En los cascos suena solo el plato que tenga el botón CUE encendido (pre-fader).\n"
                              "50 %% = Mezcla mitad Preescucha CUE + mitad Master.");
        // The success line is shown only while a real device plays; a silent simulated output
        // or a failed opening says so instead.
        if (audioOut.outputOpen && !audioOut.simulated) {
            // Shows the resolved names and, as the rate, the one reported by the output rather
            // than one from the configuration.
            ImGui::TextColored(ui::toVec4(pal.good), "✓ Activo: Altavoces → %s (%s)   |   Audífonos (Preescucha) → %s (%s)   |   %u Hz",
                               audioDeviceLabel(M, D).c_str(), ui::channelPairName(c.audioSpkChan),
                               c.audioOutMode == 0 ? "Desactivado" : audioDeviceLabel(Hn, D).c_str(),
                               ui::channelPairName(c.audioHpChan), static_cast<unsigned>(audioOut.sampleRate));
        } else {
            ImGui::TextColored(ui::toVec4(pal.caution), "Sin salida de audio real: %s",
                               audioOut.note.empty() ? "no hay ningún dispositivo abierto." : audioOut.note.c_str());
        }
        ImGui::PushTextWrapPos(0.0f);  // the help line wraps inside the panel
        ImGui::TextDisabled("Cómo preescuchar: activa el botón naranja «CUE» (con los cascos) en el Plato A o Plato B (o aquí arriba). "
                            "Aunque bajes el fader del plato a 0, lo oirás por tus cascos.");
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // Bottom line.
    const float regionBottom = Y + ImGui::GetWindowHeight();
    // Normally 46 units above the bottom of the window. In a low window it stays 8 units below the
    // CUE panel instead, so the two do not overlap and the area scrolls.
    const float by = std::max(regionBottom - 46 * u, cueY + 128 * u + 8 * u);
    ImGui::SetCursorScreenPos(ImVec2(X + (v - 165 * u) / 2, by));
    // Kept apart from `apply` because only this button reports its outcome in the status line.
    bool bigApply = false;
    if (drawAudioChoiceCard("##big_apply", "☑", "APLICAR", "", true, ImVec2(165 * u, 38 * u))) bigApply = true;
    ImGui::SetCursorScreenPos(ImVec2(X + v - 215 * u, by + 6 * u));
    ImGui::SetNextItemWidth(135 * u);
    if (ImGui::BeginCombo("##prof_combo", ui::audioProfileName(ws.profile))) {
        // Choosing the current profile again does nothing, so routing changed by hand since then
        // is not overwritten.
        for (int i = 0; i < ui::kAudioProfileCount; ++i)
            if (ImGui::Selectable(ui::audioProfileName(i), i == ws.profile) && i != ws.profile) {
                ws.profile = i;
                // A false result means that only the profile name was stored and the routing is
                // unchanged, so there is nothing to reopen.
                if (ui::applyAudioProfile(c, i, devs)) apply = true;
            }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // Saving goes through openAudio like the other changes, so setting `apply` is enough.
    if (ui::iconButton("##save_prof", ui::Icon::Download, ImVec2(28 * u, 26 * u), ui::palette.accent)) apply = true;
    ImGui::SetItemTooltip("Guardar perfil de configuración de audio");
    ImGui::SameLine();
    // Clears the flag only; the rest of the frame still runs, so the child and the window are
    // closed properly.
    if (ImGui::Button("×##close_aud", ImVec2(28 * u, 26 * u))) showAudioSetup = false;
    ImGui::SetItemTooltip("Cerrar ventana de Configuración de Audio");
    ImGui::EndChild();
    ImGui::End();

    // One call after End, however many widgets asked for it, and with the edits of the whole frame
    // in place.
    if (apply || bigApply) openAudio();
    // "guardada" only when the settings can really be written.
    const std::string unsaved = bigApply ? unwritableDataDirMessage() : std::string();
    // A folder that cannot be written takes precedence over the success message. Success is
    // reported only with a real device open; otherwise no message is set here and the CUE panel
    // shows the reason.
    if (!unsaved.empty()) setStatus(unsaved, true);
    else if (bigApply && audioOut.outputOpen && !audioOut.simulated)
        setStatus(std::string("Configuración de audio aplicada y guardada: Altavoces (") +
                      ui::channelPairName(c.audioSpkChan) + ") + Audífonos (" + ui::channelPairName(c.audioHpChan) + ").",
                  false);
}

} // namespace zol
