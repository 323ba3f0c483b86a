/*
 * Holds the constant tables and the small decisions that the deck tabs draw from. The tab bodies
 * read the tables by index and pass in plain values, so the order of entries matters as much as
 * their contents. The effect button is the one rule spread over two calls: the press stores a time
 * and a flag in variables the caller owns, and the release reads them to choose between a tap and
 * a hold.
 */
#include "ui/decks/deck_tab_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/text.h"
#include "audio/fx/fx_catalogue.h"
#include "ui/widgets/text_helpers.h"

namespace zol::ui {

const std::array<BeatLength, 7> kLoopLengths{{{0.25, "1/4"}, {0.5, "1/2"}, {1, "1"}, {2, "2"}, {4, "4"}, {8, "8"},
                                              {16, "16"}}};
const std::array<int32_t, 8> kJumpBeats{-16, -8, -4, -1, 1, 4, 8, 16};
const std::array<BeatLength, 8> kRollLengths{{{0.0625, "1/16"}, {0.125, "1/8"}, {0.25, "1/4"}, {0.5, "1/2"}, {1, "1"},
                                              {2, "2"}, {4, "4"}, {8, "8"}}};
const std::array<BeatLength, 7> kFxBeatLengths{{{0.25, "1/4"}, {0.5, "1/2"}, {0.75, "3/4"}, {1, "1"}, {2, "2"},
                                                {4, "4"}, {8, "8"}}};
// The order must match the kTab constants, because drawDeckTabs uses one index for the label, the
// stored tab and the choice of body.
const std::array<const char*, kDeckTabCount> kDeckTabLabels{"CUES", "LOOP",  "SALTO", "REJILLA", "TONO",
                                                            "FX",   "ROLL", "VINILO", "STEMS"};

std::string hotCueTabLabel(int k, bool tall, bool loaded, double cueFrames, double sampleRate,
                           const std::string& name) {
    char text[128];
    // A cue below 0 or not finite counts as unset. The sample rate test guards the division that
    // turns frames into a time.
    if (tall && loaded && cueFrames >= 0.0 && std::isfinite(cueFrames) && sampleRate > 0.0) {
        const std::string shown = name.empty() ? formatTime(cueFrames / sampleRate, false) : name;
        std::snprintf(text, sizeof text, "%d  ·  %s##hcp%d", k + 1, shown.c_str(), k);
    } else {
        std::snprintf(text, sizeof text, "%d##hcp%d", k + 1, k);
    }
    return text;
}

bool loopLengthLit(bool loopActive, double framesPerBeat, double loopStart, double loopEnd, double beats) {
    if (!loopActive || !(framesPerBeat > 0.0)) return false;
    // Both ends of a loop sit on whole or fractional frames, hence a tolerance: at 22050 frames
    // per beat, the 4-beat button lights for lengths strictly between 88198 and 88202.
    return std::fabs((loopEnd - loopStart) - beats * framesPerBeat) < 2.0;
}

bool typedBpmAccepted(double bpm) { return std::isfinite(bpm) && bpm >= 30.0 && bpm <= 300.0; }

float keyShiftStep(float shift, int direction) {
    // A non-finite shift restarts from 0 so that it cannot stick. From 5.5, a step up gives 6, not
    // 6.5.
    if (!std::isfinite(shift)) shift = 0.0f;
    return direction < 0 ? std::max(shift - 1.0f, -6.0f) : std::min(shift + 1.0f, 6.0f);
}

double firstDownbeatFrames(double sampleRate, double firstBeat, double bpm) {
    const double beat = std::isfinite(firstBeat) ? std::max(firstBeat, 0.0) : 0.0;
    const double bar = 240.0 / std::max(std::isfinite(bpm) ? bpm : 1.0, 1.0);
    // Steps back by whole bars from the first beat: at 120 BPM a bar lasts 2 s, so a first beat at
    // 5 s gives 1 s, or 44100 frames at 44100 Hz.
    return sampleRate * std::fmod(beat, bar);
}

bool fxButtonPress(double now, int32_t type, bool on, double& pressTime, bool& pressedWhileOff) {
    if (type == 0) return on;
    pressTime = now;
    pressedWhileOff = !on;
    return true;
}

bool fxButtonRelease(double now, bool on, double& pressTime, bool pressedWhileOff) {
    // A negative time means no press is pending.
    if (pressTime < 0.0) return on;
    // An effect switched on by a press at 10.0 s stays on if released at 10.2 s (a tap) and goes
    // off if released at 10.5 s (a hold). One already on at the press goes off either way.
    const bool ends = !pressedWhileOff || now - pressTime > kFxHoldSeconds;
    pressTime = -1.0;
    return ends ? false : on;
}

int32_t fxBeatIndexForChoice(int32_t type, int32_t current) {
    auto indexOf = [](double beats) {
        // Exact comparison works because the lengths looked up, 4 and 0.25, have exact binary
        // values; they give indexes 5 and 0.
        for (size_t i = 0; i < kFxBeatLengths.size(); ++i)
            if (kFxBeatLengths[i].beats == beats) return int32_t(i);
        return int32_t(0);
    };
    if (type == 10 || type == 20) return indexOf(4.0);
    if (type == 17) return indexOf(0.25);
    return current;
}

namespace {

// The result serves as a printf-style format, where a lone % would start a conversion; "25 %"
// becomes "25 %%".
std::string doublePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string percentText(float amount) {
    char text[48];
    std::snprintf(text, sizeof text, "Cantidad %ld %%", std::lround(double(amount) * 100.0));
    return text;
}

}  // namespace

std::string fxAmountFormat(int32_t type, float amount) {
    if (type < DeckFxFirstSlotType || type > DeckFxLastType) return "Cantidad %.2f";
    const int rackType = type + kDeckFxToFxType;
    std::string text;
    if (type == 19) {
        text = percentText(amount);
    } else if (type == 11 || type == 13) {
        // Below 1 these two types show a percentage; from 1 up they show the text for a fixed
        // value, whatever the amount.
        text = amount < 1.0f ? percentText(amount) : fxValueText(rackType, type == 11 ? 0.5f : 0.6f);
    } else {
        text = fxValueText(rackType, amount);
    }
    return doublePercent(text);
}

const char* fxBeatTooltip(int32_t type) {
    if (type == DeckFxReverb) return "Tamaño de la sala";
    if (type < DeckFxFirstSlotType || type > DeckFxLastType) return "Pulsos (sincronizado al BPM)";
    const int f = type + kDeckFxToFxType;
    if (f == FxRiser) return "Compases que tarda en subir el ruido";
    if (f == FxSlicer) return "Pulsos del trozo que se corta en 8 (4 = un compás)";
    return fxIsTempoSynced(f) ? "Pulsos (sincronizado al BPM)" : "Este efecto no usa el tiempo";
}

bool stemMixAltered(const std::array<bool, 4>& mutes, const std::array<float, 4>& effects) {
    for (size_t i = 0; i < 4; ++i)
        if (mutes[i] || effects[i] > 0.01f) return true;
    return false;
}

}  // namespace zol::ui

namespace zol::ui {

std::string cutCueName(const std::string& name, std::size_t maxBytes) {
    return utf8Cut(name, maxBytes);
}

}  // namespace zol::ui
