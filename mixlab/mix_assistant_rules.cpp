/*
 * Compares the two decks and turns the result into finished text and colours: the tempo gap in
 * percent, with double or half tempo folded out, and the harmonic relation of the keys. Both entry
 * functions start from a dimmed neutral answer and return it early when a deck is empty or a value
 * is unusable, so a caller can draw the result in any case. They share nothing but the input and
 * can be called in either order. The tempo limits are set here, while the key verdict comes from
 * harmonicRelation and relationColor.
 */
#include "mixlab/mix_assistant_rules.h"

#include "analysis/key_notation.h"
#include "ui/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zol {

namespace {

bool usableTempo(double t) { return std::isfinite(t) && t > 0.0; }

// The text is cut at 255 bytes, the buffer less its terminator.
std::string format(const char* f, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

} // namespace

AssistantTempo assistantTempo(const AssistantInput& in) {
    const ui::Palette& pal = ui::palette;
    AssistantTempo r{"BPM \xE2\x80\x94", pal.textDim, "Diferencia de tempo entre los platos (con doble o mitad de tempo)."};
    if (!in.loaded[0] || !in.loaded[1]) return r;
    // The analysed tempos are only a gate here; the arithmetic below uses the playing ones.
    if (!usableTempo(in.analysedBpm[0]) || !usableTempo(in.analysedBpm[1])) return r;
    const double tA = in.playingBpm[0], tB = in.playingBpm[1];
    if (!usableTempo(tA) || !usableTempo(tB)) return r;

    double f = tB / std::max(tA, 1.0);
    const char* suffix = "";
    // Folds B towards A's tempo before measuring. A 87 and B 174 give 2.0, halved to 1.0, so "BPM
    // = ×2". A 128 and B 66 give 0.516, doubled to 1.031, so "BPM +3.1% ½" in the caution colour.
    // Ratios from 0.75 to 1.5 are compared as they are.
    if (f > 1.5) {
        f /= 2.0;
        // The literal is in two pieces because a hex escape takes in every hex digit that follows;
        // joined, the 2 would become part of the escape.
        suffix = " \xC3\x97" "2";  // ×2
    } else if (f < 0.75) {
        f *= 2.0;
        suffix = " \xC2\xBD";  // ½
    }
    const double u = (f - 1.0) * 100.0;
    const double au = std::fabs(u);
    // A gap under 0.05 would print as +0.0% or -0.0% at one decimal, so it is shown as equal.
    if (au < 0.05) {
        r.label = format("BPM =%s", suffix);
        r.color = pal.good;
    } else {
        r.label = format("BPM %+.1f%%%s", u, suffix);
        r.color = au < 1.0 ? pal.good : au < 4.0 ? pal.caution : pal.danger;
    }
    // The two tempos are shown as played, but the percentage is the one after folding; the closing
    // words tell the reader when these differ.
    r.tooltip = format("A %.2f · B %.2f BPM\nB va un %.2f %% %s que A%s.", tA, tB, au,
                       u < 0 ? "más lento" : "más rápido", *suffix ? " (comparando con el doble o la mitad)" : "");
    return r;
}

AssistantKey assistantKey(const AssistantInput& in) {
    AssistantKey r;
    r.color = ui::palette.textDim;
    r.tooltip = "Relación armónica entre lo que suena en los dos platos.";
    // Leaves related false and both names empty, which tells the caller to draw the placeholder
    // instead of names and icon.
    if (!in.loaded[0] || !in.loaded[1] || !validKey(in.key[0]) || !validKey(in.key[1])) return r;
    r.related = true;
    r.relation = harmonicRelation(in.key[0], in.key[1]);
    r.color = relationColor(r.relation.kind);
    r.nameA = keyNameForNotation(in.notation, in.key[0]);
    r.nameB = keyNameForNotation(in.notation, in.key[1]);
    r.tooltip = r.nameA + " y " + r.nameB + " · " + r.relation.label + ": " + r.relation.advice;
    return r;
}

} // namespace zol
