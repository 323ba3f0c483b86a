// The movement recorder's beat clock, per-frame step and header controls. UI thread only.
#include "rack/motion_recorder.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

namespace zol {

namespace {

// Records the macro and the XY pad against a deck's beat and plays them back in a loop.
// updateMotionRecorder is the per-frame step: it goes from waiting to recording at a bar line and
// on to playing when the frames are full, while the buttons in drawMotionRecorder start, stop and
// clear. Everything is shared through the motion member, where startBeat ties frame 0 to a bar
// line and lastBeat detects seeks. Since frames are indexed by beat and not by time, the replay
// follows tempo changes.
constexpr double kSeekForwardBeats = 2.0;
constexpr double kSeekBackBeats = 0.5;
constexpr double kMaxReplayStep = 0.25;
constexpr float kMacroMoved = 0.0001f;
constexpr const char* kNoBeatWarning =
    "Para grabar un movimiento tiene que sonar un plato con su BPM (el bucle va a su compás).";

// Total frames of a take: 2 bars of 4 beats at 32 frames give 256.
int32_t frameCount(const MotionRecorder& m) { return m.bars * kMotionBeatsPerBar * kMotionFramesPerBeat; }

// Like fmod but with a result from 0 up to b, also for positions before the start: -1 in a loop of
// 8 gives 7.
double positiveModulo(double a, double b) {
    double r = std::fmod(a, b);
    if (r < 0.0) r += b;
    return r;
}

} // namespace

// Gives the deck's position in beats counted from its first beat, negative before it. Early
// failures leave beat untouched. For example 10 s into a track whose first beat is at 0.4 s, at
// 125 BPM, is (10 - 0.4) * 125 / 60 = beat 20.
bool App::deckBeatPosition(int deck, double& beat) const {
    if (deck < 0 || deck > 1) return false;
    const DeckState& d = decks[size_t(deck)];
    if (!d.track || d.track->sampleRate == 0) return false;
    if (!engine.status[size_t(deck)].playing.load()) return false;
    const DeckControls& c = engine.controls[size_t(deck)];
    const double bpm = c.bpm.load();
    // Written as a negation so that a NaN tempo is refused along with zero and negative ones.
    if (!(bpm > 0.0)) return false;
    const double seconds = engine.status[size_t(deck)].position.load() / double(d.track->sampleRate);
    beat = (seconds - c.firstBeat.load()) * bpm / 60.0;
    return std::isfinite(beat);
}

void App::updateMotionRecorder() {
    MotionRecorder& m = motion;
    if (m.state == MotionIdle || m.state == MotionStopped) return;
    RackParams& p = rackParams(audioEngine());

    // 1. The followed deck's beat, else the other deck's (which is then followed).
    double b = 0.0;
    if (!deckBeatPosition(m.deck, b)) {
        const int other = 1 - m.deck;
        // With no deck giving a beat the state is kept, and the recorder goes on once one does.
        if (!deckBeatPosition(other, b)) return;
        m.deck = other;
        // The beats of two decks are not comparable, so a recording goes back to waiting for a bar
        // line of the new deck. A replay goes on, and lastBeat is set anew so that the next step
        // is not measured across the two decks.
        if (m.state == MotionRecording) {
            m.state = MotionWaiting;
            m.lastBeat = kMotionNoBeat;
        } else {
            m.lastBeat = b;
        }
        return;
    }
    // 2.
    const int32_t n = frameCount(m);

    // 3. Waiting for a bar line passed in normal play.
    if (m.state == MotionWaiting) {
        // A start needs a previous reading, a different bar than that reading and an advance of
        // less than one beat. From 7.98 to 8.01 starts a recording at beat 8; from 7.98 to 12.3 is
        // taken as a jump and only updates lastBeat.
        if (m.lastBeat <= -1e8 || std::floor(b / 4.0) == std::floor(m.lastBeat / 4.0) || b - m.lastBeat >= 1.0) {
            m.lastBeat = b;
            return;
        }
        const float macro = p.macro.load();
        // The start is the bar line itself and not the slightly later b, so frame 0 falls on the
        // beat.
        m.startBeat = std::floor(b / 4.0) * 4.0;
        // The frames get their full size here, filled with the current values and an untouched
        // pad, so later writes need no growth.
        m.frames.assign(size_t(n), MotionFrame{macro, p.xyX.load(), p.xyY.load(), 0.0f});
        m.filled = -1;
        m.usedXy = false;
        // Kept so that stopping or clearing the replay can put the macro back.
        m.savedMacro = macro;
        m.state = MotionRecording;
        m.lastBeat = b;
        return;
    }

    // 4. Recording: every frame up to the current one gets the newest values.
    if (m.state == MotionRecording) {
        const double index = std::floor((b - m.startBeat) * kMotionFramesPerBeat);
        // A position before the start, more than 2 beats ahead or more than half a beat back
        // counts as a seek. The take is given up and a new one begins at the next bar line.
        // Smaller steps back are tolerated and rewrite nothing.
        if (index < 0.0 || b - m.lastBeat > kSeekForwardBeats || b < m.lastBeat - kSeekBackBeats) {
            m.state = MotionWaiting;
            m.lastBeat = b;
            return;
        }
        // Compared as a double before narrowing; n stands for any position at or past the end.
        const int32_t i = index >= double(n) ? n : int32_t(index);
        const bool active = p.xyActive.load();
        const MotionFrame now{p.macro.load(), p.xyX.load(), p.xyY.load(), active ? 1.0f : 0.0f};
        const int32_t last = std::min(i, n - 1);
        // Fills the frames skipped since the last step, so a slow interface leaves no holes. With
        // filled at 9 and the current frame 12, frames 10, 11 and 12 all get the newest values.
        for (int32_t f = std::max(m.filled + 1, 0); f <= last; ++f) m.frames[size_t(f)] = now;
        m.usedXy = m.usedXy || active;
        m.filled = std::max(m.filled, last);
        m.lastBeat = b;
        // Once the end is passed the take turns into a replay, which writes its first value on the
        // next step. The negative lastReplayMacro keeps that step from mistaking the macro's
        // present value for a hand movement.
        if (i >= n) {
            m.state = MotionPlaying;
            m.lastReplayMacro = -1.0f;
            m.pressedXy = false;
        }
        return;
    }

    // 5. Replay, one frame's worth of beats ahead.
    if (m.state != MotionPlaying || m.frames.size() != size_t(n)) return;
    // The last advance serves as the guess for the next one. A step back counts as 0 and a jump as
    // at most a quarter beat, so a seek cannot throw the look-ahead far off.
    const double step = std::clamp(b - m.lastBeat, 0.0, kMaxReplayStep);
    m.lastBeat = b;
    // With a start at beat 8, 2 bars, b at 17 and a step of 0.03, the phase is 9.03 modulo 8 =
    // 1.03, which is frame 32.
    const double phase = positiveModulo(b + step - m.startBeat, double(m.bars * kMotionBeatsPerBar));
    // The clamp covers a phase that rounding has pushed up to the full loop length.
    const int32_t fi = std::clamp(int32_t(std::floor(phase * kMotionFramesPerBeat)), 0, n - 1);
    const MotionFrame& f = m.frames[size_t(fi)];

    const float macroNow = p.macro.load();
    // A macro that differs from what the previous step left was moved by someone else. The replay
    // then leaves it alone for kMotionHandHoldSeconds after the last such move.
    if (m.lastReplayMacro >= 0.0f && std::fabs(macroNow - m.lastReplayMacro) > kMacroMoved) m.userMacroTime = now;
    if (now - m.userMacroTime > kMotionHandHoldSeconds) p.macro.exchange(f.macro);
    // Read back even when nothing was written, so a hand's value becomes the new reference and
    // only further movement prolongs the hold.
    m.lastReplayMacro = p.macro.load();

    // The pad is touched only if the take used it and no hand is on it by mouse or MIDI. pressedXy
    // notes that the replay did the pressing, so it releases only its own touch.
    if (m.usedXy && !xyMouseHeld && !xyMidiTouch) {
        if (f.xyActive > 0.5f) {
            p.xyX.exchange(f.x);
            p.xyY.exchange(f.y);
            p.xyActive.exchange(true);
            m.pressedXy = true;
        } else if (m.pressedXy) {
            p.xyActive.exchange(false);
            m.pressedXy = false;
        }
    }
}

// ---------------------------------------------------------------- the header controls

void App::motionRecordButton() {
    MotionRecorder& m = motion;
    if (m.state == MotionWaiting || m.state == MotionRecording) {
        // Recording has already overwritten the frames, so cancelling it drops them. A wait that
        // still has frames goes back to Stopped and keeps them for SONAR.
        if (m.frames.empty() || m.state == MotionRecording) {
            m.state = MotionIdle;
            m.frames.clear();
        } else {
            m.state = MotionStopped;
        }
        return;
    }
    double b = 0.0;
    const bool a = deckBeatPosition(0, b);
    const bool bb = deckBeatPosition(1, b);
    if (!a && !bb) {
        setStatus(kNoBeatWarning, true);
        return;
    }
    // With both decks giving a beat the one with the higher fader is followed, deck 0 on a tie:
    // faders at 0.3 and 0.8 choose deck 1.
    if (a && bb) m.deck = engine.controls[0].fader.load() < engine.controls[1].fader.load() ? 1 : 0;
    else m.deck = a ? 0 : 1;
    m.state = MotionWaiting;
    // Without a previous beat the first step only takes a reading, so recording cannot start in
    // the middle of a bar.
    m.lastBeat = kMotionNoBeat;
}

// What the PARAR button does: the replay stops and the macro goes back to its saved value.
static void motionStopReplay(App& app) {
    MotionRecorder& m = app.motion;
    RackParams& p = rackParams(app.audioEngine());
    // The frames stay, so SONAR can start the same take again.
    m.state = MotionStopped;
    p.macro.exchange(m.savedMacro);
    if (m.pressedXy && !app.xyMouseHeld && !app.xyMidiTouch) p.xyActive.exchange(false);
    m.pressedXy = false;
}

// The macro and the pad are put back only while playing, since in the other states the replay is
// not driving them. The reset also returns the bar count to 2 and the followed deck to 0.
void App::motionClear() {
    MotionRecorder& m = motion;
    RackParams& p = rackParams(audioEngine());
    if (m.state == MotionPlaying) {
        p.macro.exchange(m.savedMacro);
        if (m.pressedXy && !xyMouseHeld) p.xyActive.exchange(false);
    }
    m.reset();
}

void App::drawMotionRecorder(const ImVec2& topLeft, float width, float height) {
    MotionRecorder& m = motion;
    const ui::Palette& pal = ui::palette;
    const float u = ui::unit();
    const float h = height > 0.0f ? height : 24.0f * u;
    // Taken before the buttons run, because a click can change the state before the strip at the
    // end is drawn.
    const int32_t stateAtStart = m.state;
    ImFont* head = ui::headingFont(headFont);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // 1. The title.
    const float titleSize = 11.5f * u;
    const ImVec2 titleExtent = head->CalcTextSizeA(titleSize, FLT_MAX, 0.0f, "MOV.");
    dl->AddText(head, titleSize, ImVec2(topLeft.x, topLeft.y + (h - titleExtent.y) * 0.5f), pal.textDim, "MOV.");
    float x = topLeft.x + titleExtent.x + 6.0f * u;
    const float right = topLeft.x + width;

    // 2. The bar buttons.
    const bool busy = m.state == MotionWaiting || m.state == MotionRecording;
    // The three bar buttons are narrow and the rest goes to the other three. With a unit of 1 and
    // 316 left, barW is 300 / 5 * 0.55 = 33 and bw below comes to about 66.
    const float barW = ((right - x) - 16.0f * u) / 5.0f * 0.55f;
    static const int32_t kBarChoices[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const int32_t v = kBarChoices[i];
        char label[24];
        std::snprintf(label, sizeof label, "%d##mvb%d", v, i);
        ImGui::SetCursorScreenPos(ImVec2(x, topLeft.y));
        if (ui::button(label, pal.accent3, m.bars == v, ImVec2(barW, h), !busy, head, 12.0f * u) && m.bars != v) {
            m.bars = v;
            // The old frames no longer fit the new length, so a held take is dropped and has to be
            // recorded again.
            if (m.state == MotionStopped || m.state == MotionPlaying) {
                m.state = MotionIdle;
                m.frames.clear();
            }
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Grabar %d compás%s de movimiento", v, v != 1 ? "es" : "");
        x += barW + 2.0f * u;
    }

    // 3. Record, play and clear.
    x += 4.0f * u;
    const float bw = ((right - x) - 8.0f * u) / 3.0f;
    ImGui::SetCursorScreenPos(ImVec2(x, topLeft.y));
    const char* recLabel = "GRABAR##mvrec";
    bool recOn = false;
    if (m.state == MotionRecording) {
        recLabel = "GRABANDO##mvrec";
        recOn = true;
    } else if (m.state == MotionWaiting) {
        recLabel = "ESPERA##mvrec";
        recOn = std::fmod(now, 0.5) < 0.25;
    }
    if (ui::button(recLabel, pal.danger, recOn, ImVec2(bw, h), true, head, 11.5f * u)) motionRecordButton();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Graba lo que hagas con la MACRO y el pad XY durante %d compás%s.\nEmpieza en el siguiente "
                          "compás y después suena en bucle.",
                          m.bars, m.bars != 1 ? "es" : "");
    x += bw + 4.0f * u;

    ImGui::SetCursorScreenPos(ImVec2(x, topLeft.y));
    if (m.state == MotionPlaying) {
        if (ui::button("PARAR##mvplay", pal.good, true, ImVec2(bw, h), !m.frames.empty(), head, 11.5f * u))
            motionStopReplay(*this);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Parar el movimiento (la macro vuelve a como estaba)");
    } else {
        const bool can = m.state == MotionStopped && !m.frames.empty();
        if (ui::button("SONAR##mvplay", pal.good, false, ImVec2(bw, h), can, head, 11.5f * u)) {
            // startBeat is left as recorded, so the replay comes in at the phase that belongs to
            // the deck's present beat and not at frame 0.
            m.state = MotionPlaying;
            m.lastReplayMacro = -1.0f;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Repetir el movimiento grabado, a tempo");
    }
    x += bw + 4.0f * u;

    ImGui::SetCursorScreenPos(ImVec2(x, topLeft.y));
    if (ui::button("BORRAR##mvclr", pal.caution, false, ImVec2(bw, h), !m.frames.empty(), head, 11.5f * u))
        motionClear();

    // 4. The progress strip.
    double b = 0.0;
    if ((stateAtStart == MotionRecording || m.state == MotionPlaying) && !m.frames.empty() &&
        deckBeatPosition(m.deck, b)) {
        const double span = double(m.bars * kMotionBeatsPerBar);
        // The strip shows the place in the loop: 3 beats into 2 bars fills 3/8 of the width.
        const double phase = positiveModulo(b - m.startBeat, span);
        dl->AddRectFilled(ImVec2(topLeft.x, topLeft.y + h + u),
                          ImVec2(topLeft.x + float(double(width) * phase / span), topLeft.y + h + 3.0f * u),
                          stateAtStart == MotionRecording ? pal.danger : pal.good, u);
    }
}

} // namespace zol
