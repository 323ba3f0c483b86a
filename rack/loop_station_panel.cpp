// The loop station module: source, bars and option toggles, the display box with state, detail
// line, progress bar and meter, the transport buttons, the WAV export and the loop volume.
#include "rack/loop_station_panel.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"
#include "rack/rack_panel.h"
#include "rack/rack_widgets.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace zol {

namespace {

// Draws the loop station module in immediate mode and turns clicks into parameter writes or looper
// commands. drawLoopStation loads the state once at the top, so the colours, texts and enabled
// buttons of one frame agree with each other. Source, bars, toggles and volume go straight to the
// shared atomics, while the transport buttons go through sendLooperCommand and show their effect
// when the state changes. The layout runs from top to bottom: the first row is fixed, and the
// display box and the buttons share the height left below it.
bool blinkOn(double now) { return std::fmod(now, 0.5) < 0.25; }

std::string barsWord(int32_t n) { return n == 1 ? " COMPÁS" : " COMPASES"; }

void tip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

} // namespace

std::string loopStateText(int32_t state, int32_t bars, int32_t recordedBars, bool deckStopped) {
    switch (state) {
    case LoopArmed: return deckStopped ? "ESPERANDO: EL PLATO ESTÁ PARADO" : "ESPERANDO EL COMPÁS PARA GRABAR";
    case LoopRecording: {
        // The recorded count wins once it is known, because the bars selector can be changed while
        // a recording runs.
        const int32_t n = recordedBars > 0 ? recordedBars : bars;
        return "GRABANDO " + std::to_string(n) + barsWord(n);
    }
    case LoopReady: return "LISTA · PULSA SONAR";
    case LoopWaitingToPlay: return "ENTRA EN EL SIGUIENTE COMPÁS";
    case LoopPlaying: return "SONANDO";
    case LoopOverdubbing: return "SOBREGRABANDO";
    // Any state without a case of its own reads as empty and announces the chosen number of bars.
    default: return "VACÍA · GRABAR " + std::to_string(bars) + barsWord(bars);
    }
}

std::string loopDetailText(int32_t bars, double bpm, float seconds, int32_t layers, float speed) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %s · %.1f BPM · %.2f s · %d %s%s", bars, bars == 1 ? "compás" : "compases",
                  bpm, double(seconds), layers, layers == 1 ? "capa" : "capas", "");
    std::string out = text;
    // Differences up to 0.002 count as normal speed: 1.001 adds nothing, 1.050 adds " · velocidad
    // 1.050×".
    if (std::fabs(speed - 1.0f) > 0.002f) {
        std::snprintf(text, sizeof text, " · velocidad %.3f×", double(speed));
        out += text;
    }
    return out;
}

void App::drawLoopStation(const ImVec2& a, const ImVec2& b) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    RackParams& r = rackParams(audioEngine());
    ImFont* head = ui::headingFont(headFont);
    ImFont* font = ImGui::GetFont();
    const float L = a.x, T = a.y, R = b.x, B = b.y;
    const int32_t state = r.looperState.load();
    const bool blink = blinkOn(now);

    // First row: source, bars, toggles.
    ImGui::SetCursorScreenPos(ImVec2(L, T));
    drawRackSourceSelector("lpsrc", &r.loopSource, 172.0f * u, 22.0f * u);
    static const char* const barLabels[4] = {"1", "2", "4", "8"};
    static const int32_t barValues[4] = {1, 2, 4, 8};
    const int32_t bars = r.loopBars.load();
    // Segment 1, the "2" button, is shown when the stored bar count matches none of the four
    // values.
    int32_t segment = 1;
    for (int i = 0; i < 4; ++i)
        if (barValues[i] == bars) segment = i;
    ImGui::SetCursorScreenPos(ImVec2(L + 180.0f * u, T));
    // The atomic is written only when the selector reports a change, so redrawing does not
    // overwrite a value set elsewhere.
    if (segmentedSelector("lpbars", &segment, barLabels, 4, ImVec2(112.0f * u, 22.0f * u), p.good, head, 13.0f * u,
                          nullptr))
        r.loopBars.exchange(barValues[segment]);
    dl->AddText(head, 11.5f * u, ImVec2(L + 296.0f * u, T + 4.0f * u), p.textDim, "COMPASES");
    struct Toggle { const char* label; std::atomic<bool>* field; const char* tooltip; };
    const Toggle toggles[4] = {
        {"CUANTIZAR", &r.loopQuantize, "Empezar y entrar en el siguiente compás del plato"},
        {"SEGUIR BPM", &r.loopFollowBpm,
         "Si cambia el tempo del plato, el loop lo sigue (cambia también el tono, como un vinilo)"},
        {"AURIC.", &r.loopHeadphones, "El loop también suena por los auriculares"},
        {"AUTO", &r.loopAutoPlay, "Al terminar de grabar, suena ya (se suma al plato: puede duplicar el sonido)"},
    };
    float x = L + 362.0f * u;
    rackPanelView->loopTogglesShown = 0;
    for (const Toggle& t : toggles) {
        const float w = ui::textWidth(head, 11.5f * u, t.label) + 14.0f * u;
        // Toggles that no longer fit before the right edge are dropped, starting with the first
        // that would cross it. loopTogglesShown keeps how many were drawn.
        if (x + w > R) break;
        ImGui::SetCursorScreenPos(ImVec2(x, T));
        const bool on = t.field->load();
        // The new value is the opposite of the one loaded for this frame, so the button's look and
        // its effect agree.
        if (ui::button(t.label, p.good, on, ImVec2(w, 22.0f * u), true, head, 11.5f * u)) t.field->exchange(!on);
        tip(t.tooltip);
        x += w + 4.0f * u;
        ++rackPanelView->loopTogglesShown;
    }

    // Display box.
    const float Yd = T + 30.0f * u;
    // Buttons take 30 % of the height left, between 24 and 32 units, and the box gets the rest
    // less an 8 unit gap. With a unit of 1 and 100 left, H is 30 and D is 62.
    const float H = std::clamp((B - Yd) * 0.3f, 24.0f * u, 32.0f * u);
    const float D = std::max((B - Yd) - H - 8.0f * u, 26.0f * u);
    dl->AddRectFilled(ImVec2(L, Yd), ImVec2(R, Yd + D), p.windowBg, 6.0f * u);
    ui::Color color = p.textDim;
    switch (state) {
    case LoopArmed: case LoopWaitingToPlay: color = blink ? p.caution : ui::withAlpha(p.caution, 0x78); break;
    case LoopRecording: case LoopOverdubbing: color = p.danger; break;
    case LoopReady: color = p.text; break;
    case LoopPlaying: color = p.good; break;
    default: break;
    }
    const ImVec2 ind(L + 17.0f * u, Yd + 14.0f * u);
    // States that take in sound show a lamp, the others an icon. The lamp blinks while armed and
    // stays lit while recording or overdubbing.
    if (state == LoopArmed || state == LoopRecording || state == LoopOverdubbing)
        drawRackLed(dl, ind, 5.0f * u, color, state != LoopArmed || blink);
    else
        ui::drawIcon(dl, state == LoopReady ? ui::Icon::Stop
                         : state == LoopWaitingToPlay || state == LoopPlaying ? ui::Icon::Play
                                                                              : ui::Icon::Record,
                     ind, 13.0f * u, color);
    const int32_t recorded = r.loopRecordedBars.load();
    const std::string stateText = loopStateText(state, bars, recorded, r.loopDeckStopped.load());
    dl->AddText(head, 15.0f * u, ImVec2(L + 28.0f * u, Yd + 6.0f * u), color, stateText.c_str());
    // This range test, like the ones for the buttons below, relies on the numeric order of the
    // loop states, with LoopArmed lowest and LoopOverdubbing highest. A new state has to be placed
    // with that in mind.
    const bool empty = state < LoopArmed || state > LoopOverdubbing;
    // The length warning is shown only while the station is empty; with a loop held or under way
    // the detail line is drawn instead, once a bar count is known.
    if (r.loopTooLong.load() && empty) {
        dl->AddText(font, 11.5f * u, ImVec2(L + 10.0f * u, Yd + 26.0f * u), p.caution,
                    "No cabe: a ese BPM tantos compases pasan de 30 s. Elige menos compases.");
    } else if (recorded > 0 && !empty) {
        const std::string detail =
            loopDetailText(recorded, r.loopBpm.load(), r.loopSeconds.load(), r.loopLayers.load(), r.loopSpeed.load());
        const float w = ui::textWidth(font, 11.5f * u, detail.c_str());
        dl->AddText(font, 11.5f * u, ImVec2(R - 10.0f * u - w, Yd + 8.0f * u), p.textDim, detail.c_str());
    }

    // Progress bar, beat ticks and meter.
    rackPanelView->loopMeterHold = std::max(rackPanelView->loopMeterHold * 0.85f, r.loopPeak.exchange(0.0f));
    // A box of 40 units or less has no room for the bar below the text, so bar, ticks and meter
    // are left out together.
    if (D > 40.0f * u) {
        const ImVec2 b0(L + 10.0f * u, Yd + D - 16.0f * u), b1(R - 10.0f * u, Yd + D - 6.0f * u);
        const float bw = b1.x - b0.x;
        dl->AddRectFilled(b0, b1, p.frameBg, 3.0f * u);
        const bool moving = state == LoopRecording || state == LoopPlaying || state == LoopOverdubbing;
        if (moving) {
            const float f = std::clamp(r.loopProgress.load(), 0.0f, 1.0f);
            dl->AddRectFilled(b0, ImVec2(b0.x + f * bw, b1.y), ui::withAlpha(color, 0xAA), 3.0f * u);
        } else if (state == LoopReady || state == LoopWaitingToPlay) {
            dl->AddRectFilled(b0, b1, ui::withAlpha(p.good, 0x32), 3.0f * u);
        }
        // Ticks follow the recorded length when there is one, else the chosen length. The clamp
        // keeps the tick count between 4 and 32: 2 bars give 8 beats, with a tall line at beat 4
        // and short ones between.
        const int32_t shown = state == LoopRecording && recorded <= 0 ? bars : recorded > 0 ? recorded : bars;
        const int ticks = 4 * std::clamp(shown, 1, 8);
        for (int k = 1; k < ticks; ++k) {
            const float tx = b0.x + float(k) * bw / float(ticks);
            if (k % 4 == 0) dl->AddLine(ImVec2(tx, b0.y - 3.0f * u), ImVec2(tx, b1.y), p.text, 1.5f);
            else dl->AddLine(ImVec2(tx, b0.y + 2.0f * u), ImVec2(tx, b1.y), ui::withAlpha(p.textDim, 0x78), 1.0f);
        }
        if (moving)
            dl->AddRectFilled(ImVec2(b0.x, b1.y + 2.0f * u), ImVec2(b0.x + std::min(rackPanelView->loopMeterHold, 1.0f) * bw, b1.y + 4.0f * u),
                              p.good);
    }

    // Buttons.
    const float y = Yd + D + 8.0f * u;
    // Six equal buttons, five gaps of 6 units and 90 units for the volume slider with its gap.
    // With a unit of 1 and a width of 600 each button is 80 wide; the last one ends at 510 and the
    // slider starts at 516.
    const float Wb = ((R - L) - 30.0f * u - 90.0f * u) / 6.0f;
    float bx = L;
    // Draws one button at bx and then moves bx on, so the order of the calls is the order on
    // screen. op and value form the looper command, and action is the MIDI action offered in the
    // right-click menu.
    auto loopStationButton = [&](const char* label, ui::Color c, bool on, bool enabled, const char* tooltip,
                                 int32_t op, int32_t action, int32_t value, ui::Icon icon) {
        ImGui::SetCursorScreenPos(ImVec2(bx, y));
        const ImVec2 size(std::max(Wb, 1.0f), H);
        // The part before "##" is the visible text and the whole label is the ImGui id. The
        // position of "##" is used as a length, so each label passed here must contain it.
        const std::string text(label, std::string_view(label).find("##"));
        const bool clicked = icon == ui::Icon::None
                                 ? ui::button(label, c, on, size, enabled, head, 13.0f * u)
                                 : ui::iconLabelButton(label, icon, text.c_str(), c, on, size, enabled, head, 13.0f * u);
        if (clicked) sendLooperCommand(op, value);
        // The tooltip and the MIDI menu both ask ImGui about the last item, so they have to follow
        // the button directly.
        tip(tooltip);
        drawMidiLearnMenu(label, {action});
        bx += Wb + 6.0f * u;
    };
    // Armed counts as recording here, so the button offers to cancel before the first bar has
    // begun.
    const bool recording = state == LoopArmed || state == LoopRecording;
    loopStationButton(recording ? "CANCELAR##lrec" : "GRABAR##lrec", p.danger,
                      state == LoopRecording || (state == LoopArmed && blink), true,
                      "Grabar los compases elegidos de la fuente, desde el siguiente compás (pulsa otra vez para "
                      "cancelar). Sustituye al loop anterior.",
                      LooperRecord, 77, bars, ui::Icon::Record);
    // Waiting to play and overdubbing count as playing, so the button shows PARAR in these states
    // too. It is enabled from LoopReady up to LoopOverdubbing.
    const bool playing = state >= LoopWaitingToPlay && state <= LoopOverdubbing;
    loopStationButton(playing ? "PARAR##lplay" : "SONAR##lplay", p.good,
                      state == LoopPlaying || (state == LoopWaitingToPlay && blink), state >= LoopReady && !empty,
                      "Reproducir el loop (entra en el siguiente compás) o pararlo", LooperPlayStop, 78, 0,
                      playing ? ui::Icon::Stop : ui::Icon::Play);
    // A layer can be started only over a sounding loop; while overdubbing the button stays enabled
    // so that the layer can be ended.
    loopStationButton("CAPA##ldub", p.danger, state == LoopOverdubbing,
                      state == LoopPlaying || state == LoopOverdubbing,
                      "Sobregrabar una capa: lo que suena en la fuente se suma al loop mientras esté encendido",
                      LooperOverdub, 79, 0, ui::Icon::Layers);
    loopStationButton("DESHACER##lundo", p.caution, false, r.loopCanUndo.load(), "Quitar la última capa sobregrabada",
                      LooperUndo, 80, 0, ui::Icon::StepBack);
    loopStationButton("BORRAR##lclr", p.danger, false, state != LoopEmpty, "Vaciar el loop", LooperClear, 81, 0,
                      ui::Icon::None);
    ImGui::SetCursorScreenPos(ImVec2(bx, y));
    // The same conditions exportLoop tests. It checks them again, because the state can change
    // between this draw and the copy.
    const bool canExport = (state == LoopReady || state == LoopPlaying) && !r.loopBusy.load();
    if (ui::iconLabelButton("##lexp", ui::Icon::Download, "WAV", p.accent3, false, ImVec2(std::max(Wb, 1.0f), H),
                            canExport, head, 13.0f * u))
        exportLoop();
    tip("Exportar el loop a WAV (carpeta de grabaciones y lista «Grabaciones»)");

    // Volume.
    float volume = r.loopVolume.load();
    // Centres the 20 unit slider on the button row: with H at 32 it starts 6 units lower.
    ImGui::SetCursorScreenPos(ImVec2(R - 84.0f * u, y + (H - 20.0f * u) / 2.0f));
    ImGui::SetNextItemWidth(84.0f * u);
    if (ui::valueSliderFloat("##lvol", &volume, 0.0f, 1.0f, "VOL %.2f", ImGuiSliderFlags_AlwaysClamp))
        r.loopVolume.exchange(volume);
    tip("Volumen del loop");
    drawMidiLearnMenu("midilvol", {82});
}

} // namespace zol
