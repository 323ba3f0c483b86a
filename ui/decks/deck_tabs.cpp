// The deck tab area under the stem bar: the bar of nine tabs with their marks, and the bodies of
// CUES, LOOP, SALTO and ROLL (the others are in deck_tabs_grid.cpp, deck_tabs_fx.cpp and
// motion_settings.cpp). Every control posts an audio command, writes one DeckControls field with
// an atomic exchange or calls an App deck operation. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "decks/deck_rules.h"
#include "ui/widgets/buttons.h"
#include "ui/decks/deck_readouts.h"
#include "ui/decks/deck_tab_rules.h"
#include "ui/decks/deck_tabs.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace ui {

// The tab bodies subtract these gaps when they work out button widths: 18 for four in a row, 30
// for six, 36 for seven, 42 for eight and 48 for nine. Changing the 6 here means changing those
// numbers too, or rows no longer fill the width.
void tabSameLine(const TabBody& b) { ImGui::SameLine(0.0f, 6 * b.u); }

}  // namespace ui

namespace {

// Decides whether a tab gets the dot that shows something is active behind it, so that a running
// effect, reverse play or a changed stem mix is noticed while another tab is open. An effect
// switched on with type 0 gives no dot.
bool tabMarked(const App& app, int deck, int tab) {
    const DeckControls& c = app.engine.controls[size_t(deck)];
    switch (tab) {
    case ui::kTabFx: return c.fxOn.load() && c.fxType.load() != 0;
    case ui::kTabVinyl: return c.reverse.load();
    case ui::kTabStems: {
        // The rule takes plain values, so each control is loaded on its own into these arrays. The
        // copy is not one snapshot: a control may change between two loads, which affects the dot
        // for that frame.
        std::array<bool, 4> m{};
        std::array<float, 4> fx{};
        for (size_t j = 0; j < 4; ++j) {
            m[j] = c.stemMute[j].load();
            fx[j] = c.stemFx[j].load();
        }
        return ui::stemMixAltered(m, fx);
    }
    default: return false;
    }
}

// Draws the eight hot cues as two rows of four in the tall layout and one row of eight otherwise.
// A left click goes to App::hotCue whether or not the cue is set; a right click opens the menu
// only for a set cue on a loaded deck.
void drawCuesTab(App& app, const ui::TabBody& b) {
    const DeckState& s = app.decks[size_t(b.deck)];
    const DeckStatus& st = app.engine.status[size_t(b.deck)];
    // Without a track there is no rate to read, since s.track is null; 0 also keeps the label on
    // its short form.
    const double rate = b.loaded ? double(s.track->sampleRate) : 0.0;
    const int perRow = b.tall ? 4 : 8;
    const float w = b.tall ? (b.width - 18 * b.u) / 4 : (b.width - 42 * b.u) / 8;
    for (int k = 0; k < 8; ++k) {
        if (k % perRow != 0) ui::tabSameLine(b);
        const double cue = st.hotCues[size_t(k)].load();
        const bool set = cue >= 0.0 && std::isfinite(cue);
        const std::string label =
            ui::hotCueTabLabel(k, b.tall, b.loaded, cue, rate, s.analysis.cueNames[size_t(k)]);
        if (ui::button(label.c_str(), ui::kHotCueColors[size_t(k)], set, ImVec2(w, b.r), b.loaded, b.head, 14 * b.u))
            app.hotCue(b.deck, k);
        // Asks about the last submitted item, so it has to stay directly after the button, before
        // anything else is drawn.
        if (b.loaded && set && ImGui::IsItemClicked(ImGuiMouseButton_Right)) app.openHotCueMenu(b.deck, k);
        ImGui::SetItemTooltip("%s", set ? "Clic: saltar y reproducir · clic derecho: ponerle nombre o borrarlo"
                                        : "Clic: guardar hot cue aquí");
    }
}

// Draws the loop controls: two rows in the tall layout, with all seven lengths above the edit
// buttons, or one row of nine that leaves out 1/4, halving, doubling and QUANT. Loop state is read
// once at the top, so every button in a frame is lit from the same values.
void drawLoopTab(App& app, const ui::TabBody& b) {
    const DeckState& s = app.decks[size_t(b.deck)];
    const DeckStatus& st = app.engine.status[size_t(b.deck)];
    const ui::Palette& pal = ui::palette;
    const double bpm = s.analysis.bpm;
    // Frames per beat, for instance 44100 * 60 / 120 = 22050. It is 0 without a track or tempo,
    // and loopLengthLit then lights no length.
    const double f = b.loaded && bpm > 0.0 ? double(s.track->sampleRate) * 60.0 / bpm : 0.0;
    const bool active = st.loopActive.load();
    const double ls = st.loopStart.load(), le = st.loopEnd.load();
    char label[32];
    // Captures the shared label buffer by reference and rewrites it for each button, so the text
    // is valid only until the next call.
    auto lengthButton = [&](size_t i, float w, float fs) {
        const ui::BeatLength& L = ui::kLoopLengths[i];
        std::snprintf(label, sizeof label, "%s##al%d", L.label, int(i));
        if (ui::button(label, pal.good, ui::loopLengthLit(active, f, ls, le, L.beats), ImVec2(w, b.r), b.loaded, b.head,
                       fs))
            app.beatLoop(b.deck, L.beats);
    };
    // Leaving and re-entering share one place in the row, chosen by whether a loop is active; the
    // row keeps its width when the state flips.
    auto exitOrReloop = [&](float w, bool tips) {
        if (active) {
            if (ui::button("SALIR##lx", pal.good, true, ImVec2(w, b.r), b.loaded, b.head, (b.tall ? 14 : 13) * b.u))
                app.loopExit(b.deck);
            if (tips) ImGui::SetItemTooltip("%s", "Salir del loop");
        } else {
            if (ui::button("RELOOP##lr", pal.good, false, ImVec2(w, b.r), b.loaded, b.head, (b.tall ? 14 : 12) * b.u))
                app.reloop(b.deck);
            if (tips) ImGui::SetItemTooltip("%s", "Volver a entrar en el último loop");
        }
    };
    if (b.tall) {
        const float w1 = (b.width - 36 * b.u) / 7;
        for (size_t i = 0; i < ui::kLoopLengths.size(); ++i) {
            if (i > 0) ui::tabSameLine(b);
            lengthButton(i, w1, 14 * b.u);
        }
        const float w2 = (b.width - 30 * b.u) / 6;
        const float fs = 14 * b.u;
        if (ui::button("IN##li", pal.good, false, ImVec2(w2, b.r), b.loaded, b.head, fs))
            app.loopIn(b.deck);
        ImGui::SetItemTooltip("%s", "Entrada del loop");
        ui::tabSameLine(b);
        if (ui::button("OUT##lo", pal.good, false, ImVec2(w2, b.r), b.loaded, b.head, fs))
            app.loopOut(b.deck);
        ImGui::SetItemTooltip("%s", "Salida del loop");
        ui::tabSameLine(b);
        if (ui::button("½##lh", pal.good, false, ImVec2(w2, b.r), b.loaded, b.head, fs))
            app.halveLoop(b.deck);
        ImGui::SetItemTooltip("%s", "Loop a la mitad");
        ui::tabSameLine(b);
        if (ui::button("×2##ld", pal.good, false, ImVec2(w2, b.r), b.loaded, b.head, fs))
            app.doubleLoop(b.deck);
        ImGui::SetItemTooltip("%s", "Loop al doble");
        ui::tabSameLine(b);
        exitOrReloop(w2, true);
        ui::tabSameLine(b);
        DeckControls& c = app.engine.controls[size_t(b.deck)];
        const bool q = c.quantize.load();
        // Enabled even without a track, because it is a setting for both decks. The new value is
        // the opposite of this deck's, written to both decks and to the settings together so that
        // the three agree.
        if (ui::button("QUANT##q", pal.accent3, q, ImVec2(w2, b.r), true, b.head, fs)) {
            app.engine.controls[0].quantize.exchange(!q);
            app.engine.controls[1].quantize.exchange(!q);
            app.settings.quantize = !q;
        }
        ImGui::SetItemTooltip("%s", "Cuantizar: cues, hot cues y loops se ajustan al pulso");
    } else {
        // Nine buttons: six lengths, IN, OUT and the exit or re-enter button, with eight gaps of 6
        // making 48.
        const float w = (b.width - 48 * b.u) / 9;
        for (size_t i = 1; i < ui::kLoopLengths.size(); ++i) {
            if (i > 1) ui::tabSameLine(b);
            lengthButton(i, w, 13 * b.u);
        }
        ui::tabSameLine(b);
        if (ui::button("IN##li", pal.good, false, ImVec2(w, b.r), b.loaded, b.head, 13 * b.u))
            app.loopIn(b.deck);
        ui::tabSameLine(b);
        if (ui::button("OUT##lo", pal.good, false, ImVec2(w, b.r), b.loaded, b.head, 13 * b.u))
            app.loopOut(b.deck);
        ui::tabSameLine(b);
        exitOrReloop(w, false);
    }
}

// Draws the beat jumps and, in the tall layout, a second row of seeks and eject. Jumps are sent as
// a signed number of beats and need a tempo, whereas the seeks send an absolute position, so going
// to the start or the cue needs only a track.
void drawJumpTab(App& app, const ui::TabBody& b) {
    const DeckState& s = app.decks[size_t(b.deck)];
    const DeckStatus& st = app.engine.status[size_t(b.deck)];
    const ui::Palette& pal = ui::palette;
    const double bpm = s.analysis.bpm;
    const bool withTempo = b.loaded && bpm > 0.0;
    const float w = (b.width - 42 * b.u) / 8;
    char id[16], text[16];
    for (size_t i = 0; i < ui::kJumpBeats.size(); ++i) {
        if (i > 0) ui::tabSameLine(b);
        const int32_t j = ui::kJumpBeats[i];
        std::snprintf(id, sizeof id, "##bj%d", int(i));
        std::snprintf(text, sizeof text, "%d", j < 0 ? -j : j);
        if (ui::iconLabelButton(id, j < 0 ? ui::Icon::StepBack : ui::Icon::StepForward, text, pal.accent3, false,
                                ImVec2(w, b.r), withTempo, b.head, 14 * b.u, j > 0))
            app.sendAudioCommand(b.deck, CmdMove, double(j), 0);
        ImGui::SetItemTooltip("Saltar %d pulsos %s", j < 0 ? -j : j, j < 0 ? "atrás" : "adelante");
    }
    if (!b.tall) return;
    const float w2 = (b.width - 18 * b.u) / 4;
    const float fs = 14 * b.u;
    if (ui::button("Al inicio##ini", b.color, false, ImVec2(w2, b.r), b.loaded, b.head, fs))
        app.sendAudioCommand(b.deck, CmdSeek, 0.0, 0);
    ImGui::SetItemTooltip("%s", "Ir al principio de la pista");
    ui::tabSameLine(b);
    if (ui::button("Al cue##alcue", pal.caution, false, ImVec2(w2, b.r), b.loaded, b.head, fs))
        app.sendAudioCommand(b.deck, CmdSeek, st.cuePoint.load(), 0);
    ImGui::SetItemTooltip("%s", "Ir al punto cue");
    ui::tabSameLine(b);
    if (ui::button("1.er pulso##prim", b.color, false, ImVec2(w2, b.r), withTempo, b.head, fs))
        app.sendAudioCommand(b.deck, CmdSeek,
                             ui::firstDownbeatFrames(double(s.track->sampleRate), s.analysis.anchor, bpm), 0);
    ImGui::SetItemTooltip("%s", "Ir al primer tiempo de compás de la rejilla");
    ui::tabSameLine(b);
    if (ui::button("Expulsar##ej", pal.accent3, false, ImVec2(w2, b.r), b.loaded && !st.playing.load(), b.head, fs))
        app.ejectDeck(b.deck);
    ImGui::SetItemTooltip("%s", "Quitar la pista del plato (en pausa)");
}

// Draws the roll buttons, which act while held rather than on a click. The roll therefore starts
// on activation, and the button's own return value is ignored. This function sets rollHeld but
// does not clear it.
void drawRollTab(App& app, const ui::TabBody& b) {
    const DeckStatus& st = app.engine.status[size_t(b.deck)];
    const int perRow = b.tall ? 4 : 8;
    const float w = b.tall ? (b.width - 18 * b.u) / 4 : (b.width - 42 * b.u) / 8;
    // Worked out once for the row, from both the engine's state and the held flag, so the eight
    // buttons light together.
    const bool lit = st.rollActive.load() && app.rollHeld[size_t(b.deck)];
    for (size_t i = 0; i < ui::kRollLengths.size(); ++i) {
        if (int(i) % perRow != 0) ui::tabSameLine(b);
        const ui::BeatLength& L = ui::kRollLengths[i];
        // The labels carry no id suffix of their own; the index keeps their ids apart.
        ImGui::PushID(int(i));
        ui::button(L.label, b.color, lit, ImVec2(w, b.r), b.loaded);
        // The order matters: loopRoll runs only on a fresh press with a track loaded, and the deck
        // is marked as held only if that call returns true.
        if (ImGui::IsItemActivated() && b.loaded && app.loopRoll(b.deck, L.beats, true))
            app.rollHeld[size_t(b.deck)] = true;
        ImGui::SetItemTooltip("Mantén pulsado: roll de %g pulsos. Al soltar recupera el avance original.", L.beats);
        ImGui::PopID();
    }
}

}  // namespace

// Draws the tab bar, then the body of the chosen tab below it, in the rectangle given. The deck
// number is checked before it indexes any array, and nothing is drawn when the area is too low or
// the performance section is hidden. The layout facts the bodies share are worked out once here
// and handed over in a TabBody.
void App::drawDeckTabs(int deck, float x, float y, float width, float height) {
    const float u = ui::unit();
    // 1.
    if (height < 26 * u || !settings.showPerformance || !validDeck(deck)) return;
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    DeckState& s = decks[size_t(deck)];
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;

    // 2-3. Tab bar and marks.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + 22 * u), pal.windowBg, 6 * u);
    const float tw = width / ui::kDeckTabCount;
    for (int i = 0; i < ui::kDeckTabCount; ++i) {
        const float tx = x + float(i) * tw;
        // All nine buttons use the same id string, so the index has to be pushed to tell them
        // apart.
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(tx, y));
        // Dear ImGui asserts on an invisible button of zero width, hence the minimum of 1. The
        // click is stored before the selection is read, so the highlight and the body change in
        // the same frame.
        if (ImGui::InvisibleButton("##padmode", ImVec2(std::max(tw, 1.0f), 22 * u))) s.deckTab = i;
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const bool selected = s.deckTab == i;
        if (selected)
            dl->AddRectFilled(ImVec2(tx + 2 * u, y + 2 * u), ImVec2(tx + tw - 2 * u, y + 20 * u),
                              ui::lerpColor(pal.frameBg, col, 0.22f), 5 * u);
        // Selection wins over hovering, and hovering over the accent that STEMS carries at rest.
        ui::Color tc = selected  ? pal.text
                       : hovered ? ui::lerpColor(pal.textDim, pal.text, 0.5f)
                       : i == ui::kTabStems ? pal.accent
                                            : pal.textDim;
        ui::textCentered(dl, ImVec2(tx, y), ImVec2(tx + tw, y + 22 * u), tc, ui::kDeckTabLabels[size_t(i)], hf,
                         12.2f * u);
        if (tabMarked(*this, deck, i)) dl->AddCircleFilled(ImVec2(tx + tw - 6 * u, y + 6 * u), 3.2f * u, pal.caution);
    }

    // 4. Content.
    const float a = height - 22 * u - 6 * u;
    ui::TabBody b;
    b.deck = deck;
    b.x = x;
    b.width = width;
    b.u = u;
    // Sized so that two rows and a gap of 6 fit, within 17 to 32 units. With 80 units free, (80 -
    // 6) / 2 = 37 is cut to 32, and two rows need 70, so the layout is tall. With 30 free, 12 is
    // raised to 17, two rows would need 40, and the compact layout is used.
    b.r = std::clamp((a - 6 * u) / 2, 17 * u, 32 * u);
    b.tall = a >= 2 * b.r + 6 * u;
    b.loaded = s.track != nullptr;
    b.head = hf;
    b.color = col;
    // The 28 is the bar's 22 plus a gap of 6, the same two amounts taken off the height above.
    ImGui::SetCursorScreenPos(ImVec2(x, y + 28 * u));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    switch (s.deckTab) {
    case ui::kTabCues: drawCuesTab(*this, b); break;
    case ui::kTabLoop: drawLoopTab(*this, b); break;
    case ui::kTabJump: drawJumpTab(*this, b); break;
    case ui::kTabGrid: ui::drawGridTab(*this, b); break;
    case ui::kTabKey: ui::drawKeyTab(*this, b); break;
    case ui::kTabFx: ui::drawFxTab(*this, b); break;
    case ui::kTabRoll: drawRollTab(*this, b); break;
    case ui::kTabVinyl:
        // Disables the whole body at once when no track is loaded. The matching end call is needed
        // in both cases, since the begin call is made even when its argument is false.
        ImGui::BeginDisabled(!b.loaded);
        drawMotionSettings(deck);
        ImGui::EndDisabled();
        break;
    case ui::kTabStems: ui::drawStemsTab(*this, b); break;
    default: break;
    }
    // Undone in reverse order of the pushes above; a body that returns early, as drawJumpTab does,
    // still comes back through here.
    ImGui::PopItemWidth();
    ImGui::EndGroup();
}

}  // namespace zol
