// The REJILLA and TONO bodies of the deck tab area: the typed tempo, ×2 and ÷2, TAP, the
// re-analysis button, the first-beat nudges and "1.º aquí"; key lock, transposition in
// semitones, key matching and the key text. Every grid edit is a grid set by hand (source 3),
// published to the engine and stored in the library. UI thread only.
#include "app/app.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "ui/widgets/buttons.h"
#include "ui/decks/deck_tab_rules.h"
#include "ui/decks/deck_tabs.h"
#include "ui/decks/zoom_waveform_rules.h"
#include "ui/widgets/theme.h"

namespace zol::ui {

namespace {

// Goes into analysisVersion, the field that here tells where a grid came from.
constexpr int32_t kGridByHand = GridUser;

// The deck's tempo or first beat changed by hand.
void gridEdited(App& app, int deck) {
    // Call it after changing bpm or anchor, since storeDeckGrid is given only the deck and must
    // find the new values in its state. Setting `analyzed` makes a hand-made grid count even on a
    // track that had no analysis.
    DeckState& s = app.decks[size_t(deck)];
    s.analysis.analyzed = true;
    s.analysis.analysisVersion = kGridByHand;
    app.storeDeckGrid(deck);
}

}  // namespace

void drawGridTab(App& app, const TabBody& b) {
    DeckState& s = app.decks[size_t(b.deck)];
    const Palette& pal = palette;
    const float u = b.u;
    // A reference into the deck's state: assigning to it changes the grid itself, so each write
    // below is followed by gridEdited.
    double& bpm = s.analysis.bpm;

    // Row 1: tempo field, ×2, ÷2, TAP and the re-analysis.
    ImGui::SetNextItemWidth(0.3f * b.width);
    ImGui::BeginDisabled(!b.loaded);
    // The field edits a copy. InputDouble can report a change while a number is still being typed,
    // and a value that typedBpmAccepted refuses must not reach the grid.
    double typed = bpm;
    if (ImGui::InputDouble("##bpmin", &typed, 0.01, 0.1, "%.2f BPM") && b.loaded && typedBpmAccepted(typed)) {
        bpm = typed;
        gridEdited(app, b.deck);
    }
    ImGui::EndDisabled();
    // The field takes 0.3 of the width; four buttons and four 6 u gaps share the rest. At width
    // 400 and u = 1: 120 + 4 × 64 + 24 = 400.
    const float w = (0.7f * b.width - 24 * u) / 4;
    const float fh = ImGui::GetFrameHeight();
    tabSameLine(b);
    // A tempo of 0 means there is nothing to double, and without this check an empty grid would be
    // stored as set by hand. The anchor stays: 64 becomes 128 with the same first beat.
    if (button("×2##b", pal.accent3, false, ImVec2(w, fh), b.loaded) && bpm > 0.0) {
        bpm *= 2.0;
        gridEdited(app, b.deck);
    }
    ImGui::SetItemTooltip("%s", "Doblar el BPM de la rejilla");
    tabSameLine(b);
    if (button("÷2##b", pal.accent3, false, ImVec2(w, fh), b.loaded) && bpm > 0.0) {
        bpm *= 0.5;
        gridEdited(app, b.deck);
    }
    ImGui::SetItemTooltip("%s", "Dividir el BPM de la rejilla entre dos");
    tabSameLine(b);
    if (button("TAP##tap", b.color, false, ImVec2(w, fh), b.loaded)) app.tapTempo(b.deck);
    ImGui::SetItemTooltip("%s", "Pulsa al ritmo (4 veces o más) para fijar el BPM");
    tabSameLine(b);
    // A path that is not empty means an analysis is under way for this deck; the button is then
    // disabled so that a second one cannot be started from here.
    const bool running = !s.reanalysisPath.empty();
    if (button(running ? "…##ra" : "Analizar##ra", pal.accent3, running, ImVec2(w, fh), b.loaded && !running))
        app.reanalyze(b.deck);
    ImGui::SetItemTooltip("%s", "Volver a calcular BPM y rejilla");
    if (!b.tall) return;

    // Row 2: first-beat nudges and the bar start at the play position.
    const float w2 = (b.width - 24 * u) / 5;
    struct Nudge {
        const char* id;
        const char* text;
        Icon icon;
        double step;
        bool right;
    };
    // Steps are in seconds, so -0.010 goes with the "10 ms" text. A negative step moves the first
    // beat earlier; the tempo is not touched.
    const Nudge nudges[4] = {{"##g1", "10 ms", Icon::Rewind, -0.010, false},
                             {"##g2", "1 ms", Icon::StepBack, -0.001, false},
                             {"##g3", "1 ms", Icon::StepForward, 0.001, true},
                             {"##g4", "10 ms", Icon::FastForward, 0.010, true}};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) tabSameLine(b);
        const Nudge& n = nudges[i];
        if (iconLabelButton(n.id, n.icon, n.text, pal.accent3, false, ImVec2(w2, b.r), b.loaded, nullptr, 0.0f,
                            n.right)) {
            s.analysis.anchor += n.step;  // not clamped: the first beat may lie before the start
            gridEdited(app, b.deck);
        }
        ImGui::SetItemTooltip("Mover la rejilla %s %s", n.text, n.step < 0 ? "antes" : "después");
    }
    tabSameLine(b);
    // Needs a tempo as well as a track, because the first beat is worked out from the play
    // position and the bpm.
    if (button("1.º aquí##g5", b.color, false, ImVec2(w2, b.r), b.loaded && bpm > 0.0)) {
        s.analysis.anchor = barStartFirstBeat(app.deckPosition(b.deck), bpm);
        gridEdited(app, b.deck);
    }
    ImGui::SetItemTooltip("%s", "Coloca el primer tiempo del compás en la posición actual");
}

void drawKeyTab(App& app, const TabBody& b) {
    DeckState& s = app.decks[size_t(b.deck)];
    DeckControls& c = app.engine.controls[size_t(b.deck)];
    const Palette& pal = palette;
    const float u = b.u;
    // Six columns and five gaps of 6 u. Key lock takes two columns and the gap between them: at
    // width 390 and u = 1 a column is 60, so 126 + 4 × (6 + 60) = 390.
    const float w = (b.width - 30 * u) / 6;
    const float fs = 14 * u;
    const bool lock = c.keyLock.load();
    if (button(lock ? "KEY LOCK ON##kl2" : "KEY LOCK##kl2", pal.caution, lock, ImVec2(2 * w + 6 * u, b.r), b.loaded,
               b.head, fs))
        app.setKeyLock(b.deck, !lock);
    ImGui::SetItemTooltip("%s", "Key lock: cambiar el tempo sin cambiar el tono");
    // One reading serves both step buttons and the label, so the step taken starts from the value
    // shown.
    const float shift = c.keyShift.load();
    tabSameLine(b);
    if (button("-1##ks", pal.accent3, false, ImVec2(w, b.r), b.loaded, b.head, fs))
        c.keyShift.exchange(keyShiftStep(shift, -1));
    ImGui::SetItemTooltip("%s", "Bajar un semitono");
    tabSameLine(b);
    char label[32];
    // lround has no usable result for NaN or infinity, so those show as 0. The text is rounded but
    // the highlight is not: a shift of 0.4 reads "+0 st" and is still lit, which tells the user
    // that a click has something to reset.
    std::snprintf(label, sizeof label, "%+d st##ksv", int(std::lround(std::isfinite(shift) ? shift : 0.0f)));
    if (button(label, pal.accent3, std::fabs(shift) > 0.01f, ImVec2(w, b.r), b.loaded, b.head, fs))
        c.keyShift.exchange(0.0f);
    ImGui::SetItemTooltip("%s", "Transposición en semitonos (clic: volver a 0)");
    tabSameLine(b);
    if (button("+1##ks2", pal.accent3, false, ImVec2(w, b.r), b.loaded, b.head, fs))
        c.keyShift.exchange(keyShiftStep(shift, +1));
    ImGui::SetItemTooltip("%s", "Subir un semitono");
    tabSameLine(b);
    // The other deck: with indices 0 and 1, 1 - deck swaps them.
    const DeckState& o = app.decks[size_t(1 - b.deck)];
    // Matching needs a key on both sides; a negative key means none was detected.
    const bool canMatch = b.loaded && o.track && s.analysis.key >= 0 && o.analysis.key >= 0;
    if (button("Igualar##km", b.color, false, ImVec2(w, b.r), canMatch, b.head, fs)) app.matchKey(b.deck);
    ImGui::SetItemTooltip("%s", "Transporta este plato a una tonalidad compatible con el otro (rueda Camelot)");
    if (!b.tall || !b.loaded) return;

    ImGui::Dummy(ImVec2(0, 1 * u));
    // Without a key of its own the deck has nothing to compare, so the text ends here.
    if (s.analysis.key < 0) {
        ImGui::TextDisabled("%s", "Tonalidad sin detectar.");
        return;
    }
    // The key as analysed, without transposition; the comparison after it uses deckKey instead.
    ImGui::TextDisabled("Tonalidad de la pista: %s", keyNameLong(app, s.analysis.key).c_str());
    if (o.track && o.analysis.key >= 0) {
        // As heard: the transpositions and tempo changes of both decks count.
        const int32_t mine = app.deckKey(b.deck), other = app.deckKey(1 - b.deck);
        // deckKey can also give no key, and then no verdict is added to the line.
        if (mine >= 0 && other >= 0) {
            ImGui::SameLine();
            if (keysCompatible(mine, other))
                ImGui::TextColored(toVec4(pal.good), "· compatible con %s", camelotCode(other));
            else
                ImGui::TextColored(toVec4(pal.caution), "· choca con %s", camelotCode(other));
        }
    }
}

}  // namespace zol::ui
