#include "mixlab/transition_rating.h"

#include "analysis/key_notation.h"
#include "app/text.h"
#include "mixlab/key_relations.h"
#include "mixlab/lab_state.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

double positiveOrZero(double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; }

} // namespace

int32_t keyRelationScore(int32_t a, int32_t b, const char** label) {
    const char* text = "Sin tonalidad";
    int32_t score = 50;
    if (validKey(a) && validKey(b)) {
        const int32_t step = wheelStep(a, b);
        const int32_t s = step <= 6 ? step : step - 12;  // -5..+6
        const bool majorA = isMajorKey(a);
        if (majorA != isMajorKey(b)) {
            if (s == 0) score = 88, text = "Relativa Mayor/Menor";
            else if ((s == 1 && !majorA) || (s == -1 && majorA)) score = 70, text = "Cambio diagonal";
            else score = 15, text = "Choque armónico";
        } else {
            switch (s) {
            case 0: score = 100, text = "Misma clave (=)"; break;
            case 1: score = 92, text = "Vecina dominante (+1)"; break;
            case -1: score = 92, text = "Vecina subdominante (-1)"; break;
            case 2: score = 72, text = "Subida de energía (+2)"; break;
            case -2: score = 62, text = "Bajada (-2)"; break;
            case -5: score = 68, text = "Subida semitono (+7)"; break;
            case 5: score = 52, text = "Bajada semitono (-7)"; break;
            default: score = 15, text = "Choque armónico"; break;
            }
        }
    }
    if (label) *label = text;
    return score;
}

KeyRelationScore rateKeyRelation(int32_t a, int32_t b) {
    const char* label = "";
    KeyRelationScore r;
    r.score = keyRelationScore(a, b, &label);
    r.label = label;
    return r;
}

double effectiveTempo(const LibraryTrack& t) {
    const double bpm = positiveOrZero(t.bpm);
    return bpm > 0.0 ? bpm : positiveOrZero(t.tagBpm);
}

int32_t rateTransitionFolded(const LibraryTrack& a, int32_t keyA, const std::string& foldedGenreA,
                             const LibraryTrack& b, const std::string& foldedGenreB, bool allowHalfDouble,
                             int32_t& keyScore, const char** relation, double& bpmDiffPct, double& pitchPct) {
    keyScore = keyRelationScore(keyA, b.key, relation);
    const double tA = effectiveTempo(a), tB = effectiveTempo(b);
    double base;
    if (tA <= 0.0 || tB <= 0.0) {
        bpmDiffPct = 0.0;
        pitchPct = 0.0;
        base = 0.65 * keyScore + 12.0;
    } else {
        const double r = tB / tA;
        const double e = std::fabs(r - 1.0);
        double g = 1.0;
        if (allowHalfDouble) {
            const double h = std::fabs(2.0 * r - 1.0);  // b counted at double tempo
            const double l = std::fabs(r / 2.0 - 1.0);  // b counted at half tempo
            // Ties keep the straight tempo, then double over half.
            if (e > h) g = h <= l ? 2.0 : 0.5;
            else if (e > l) g = 0.5;
        }
        bpmDiffPct = 100.0 * std::fabs(g * r - 1.0);
        pitchPct = 100.0 * (tA / (g * tB) - 1.0);
        double tempoPoints = 25.0 * std::max(0.0, 1.0 - 0.125 * bpmDiffPct);
        if (g != 1.0) tempoPoints -= 3.0;
        base = 0.65 * keyScore + tempoPoints;
    }
    double style = 5.0;
    if (!a.genre.empty() && !b.genre.empty()) style = foldedGenreA == foldedGenreB ? 10.0 : 4.0;
    const double affinity = std::round(base + style);
    return int32_t(std::clamp(affinity, 0.0, 100.0));
}

int32_t rateTransition(const LibraryTrack& a, const LibraryTrack& b, bool allowHalfDouble, int32_t& keyScore,
                       std::string& relation, double& bpmDiffPct, double& pitchPct) {
    const char* label = "";
    const std::string ga = a.genre.empty() ? std::string() : foldForSearch(a.genre);
    const std::string gb = b.genre.empty() ? std::string() : foldForSearch(b.genre);
    const int32_t score = rateTransitionFolded(a, a.key, ga, b, gb, allowHalfDouble, keyScore, &label, bpmDiffPct,
                                               pitchPct);
    relation = label;
    return score;
}

void suggestTransitionPoints(const LibraryTrack& a, const LibraryTrack& b, int32_t blendBeats) {
    const double bpm = positiveOrZero(a.bpm);
    const double tempo = bpm > 0.0 ? bpm : 126.0;
    const double length = std::isfinite(a.duration) && a.duration > 30.0 ? a.duration : 240.0;
    const double end = length - blendBeats * 60.0 / tempo;
    double exit = std::max(0.0, end - 960.0 / tempo);
    // By hot-cue number, from the last one down: a qualifying hot cue 7 wins over a later hot cue 3.
    for (int i = kHotCueCount - 1; i >= 0; --i) {
        const double t = a.hotCues[size_t(i)];
        if (std::isfinite(t) && t >= length / 2.0 && t <= end - 1.0) {
            exit = t;
            break;
        }
    }
    double entry = std::isfinite(b.anchor) ? std::max(0.0, b.anchor) : 0.0;
    const double cue1 = b.hotCues[0];
    if (std::isfinite(cue1) && cue1 >= 0.0 && cue1 < 45.0) entry = cue1;
    mixLab.exitSec = exit;
    mixLab.entrySec = entry;
}

bool defaultSectionMarkers(LibraryTrack& t) {
    int set = 0;
    for (double c : t.hotCues)
        if (c >= 0.0) ++set;
    if (set >= 4) return false;

    double bar = 1.9047619047619047;  // four beats at 126 bpm
    if (std::isfinite(t.bpm) && t.bpm > 30.0) bar = 240.0 / t.bpm;
    else if (std::isfinite(t.tagBpm) && t.tagBpm > 30.0) bar = 240.0 / t.tagBpm;
    const bool longEnough = std::isfinite(t.duration) && t.duration > 10.0;
    const double span = longEnough ? t.duration : 240.0;
    const double latest = longEnough ? t.duration - 0.5 : 239.5;
    const double anchor = std::isfinite(t.anchor) && t.anchor > 0.0 ? t.anchor : 0.0;

    struct Marker {
        double fraction;
        const char* name;
    };
    static const Marker kMarkers[kHotCueCount] = {
        {0.04, "Intro"}, {0.14, "Subida"}, {0.26, "Drop 1"}, {0.40, "Break"},
        {0.54, "Drop 2"}, {0.68, "Sección"}, {0.78, "Drop 3"}, {0.88, "Outro"},
    };
    for (size_t i = 0; i < size_t(kHotCueCount); ++i) {
        const double target = kMarkers[i].fraction * span;
        const double bars = std::round((std::max(target, anchor) - anchor) / bar);
        t.hotCues[i] = std::min(anchor + bars * bar, latest);
        t.cueNames[i] = kMarkers[i].name;
    }
    if (!(t.cue > 0.0)) t.cue = t.hotCues[0];
    return true;
}

} // namespace zol
