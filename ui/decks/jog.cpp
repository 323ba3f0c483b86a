// The deck's platter in the panel header: the play progress as a ring with the hot cues and the
// CUE point, a marker turning once per 1.8 s of audio, the cover, tempo and pitch in its centre;
// a drag in the centre (or anywhere on a stopped deck) scratches, a drag on the ring of a playing
// deck nudges through the MIDI dispatch's jog model. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <imgui.h>

#include "decks/deck_rules.h"
#include "ui/covers/cover_cache.h"
#include "ui/decks/deck_readouts.h"
#include "ui/decks/jog_rules.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

// Runs once per UI frame. The mouse is handled before anything is drawn, so ring, marker and texts
// show the gesture as it stands in this frame. The negated comparison also turns away a NaN
// radius.
void App::drawJog(int deck, const ImVec2& centre, float R) {
    if (!validDeck(deck) || !(R > 0.0f)) return;
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    DeckState& s = decks[size_t(deck)];
    DeckControls& c = engine.controls[size_t(deck)];
    const DeckStatus& st = engine.status[size_t(deck)];
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;
    const bool loaded = s.track != nullptr;
    // The ring width that the rim, ticks, cue dots and marker scale from: 6 units for R = 100,
    // while R = 50 would give 3 and is raised to 4.
    const float l = std::max(4.0f, 0.06f * R);
    const float cx = centre.x, cy = centre.y;

    // 1. The mouse surface.
    char id[16];
    // The deck number keeps the two platters' ImGui ids apart. The button is the bounding square,
    // so a press in a corner counts too; on a playing deck it is beyond the inner zone and nudges.
    std::snprintf(id, sizeof id, "##plato%d", deck);
    ImGui::SetCursorScreenPos(ImVec2(cx - R, cy - R));
    ImGui::InvisibleButton(id, ImVec2(2 * R, 2 * R));
    // These four queries refer to the last submitted item, so they must be read before another
    // widget is added.
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActivated();
    const bool active = ImGui::IsItemActive();
    const bool released = ImGui::IsItemDeactivated();

    // Mouse, with a track loaded.
    if (loaded) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // Screen y grows downwards, so the angle grows clockwise and a clockwise drag gives
        // positive steps, which means forwards.
        const float a = std::atan2(m.y - cy, m.x - cx);
        const float dist = std::hypot(m.x - cx, m.y - cy);
        const float sens = settings.mouseScratchSensitivity;
        const bool playing = st.playing.load();
        if (pressed) {
            // The starting angle is stored on the press, so the first drag step is measured from
            // there and not from where an earlier drag ended.
            s.jogLastAngle = a;
            s.jogTicks = 0.0f;
            if (ui::jogPressScratches(playing, dist, R)) {
                // The rate is zeroed before the touch flag goes up, so a reader that sees the flag
                // doesn't find a leftover rate. jogHeld marks either gesture, held only a scratch;
                // the choice made here lasts until release, even if the pointer crosses the zone
                // border.
                c.scratchRate.exchange(0.0f);
                c.jogTouched.exchange(true);
                s.held = true;
                s.jogHeld = true;
            } else {
                s.jogHeld = true;
            }
        } else if (active && s.jogHeld) {
            // Only the step since the previous frame counts. Moving from 3.1 to -3.1 rad gives
            // -6.2, which wraps to about +0.08 instead of a near full turn backwards.
            const float delta = ui::wrapAngleStep(a - s.jogLastAngle);
            s.jogLastAngle = a;
            if (s.held) {
                // Written in each frame of the drag, also when the mouse rests: a step of 0 gives
                // rate 0, so a still hand holds the audio still.
                c.scratchRate.exchange(ui::jogScratchRate(delta, sens, ImGui::GetIO().DeltaTime));
            } else {
                const float step = ui::jogNudgeStep(delta, sens);
                // Nudge steps are summed into the deck state, not written to the engine controls
                // here. jogTicks restarts at each press; jogBendAccum is not reset by this method.
                s.jogBendAccum += step;
                s.jogTicks += step;
            }
        }
    }
    // Kept outside the loaded check so that a track unloaded in mid-drag still ends the gesture;
    // otherwise the touch flag would stay up. The flag drops before the rate is zeroed, so the
    // reset isn't seen as a touched platter standing still.
    if (released && s.jogHeld) {
        if (s.held) {
            c.jogTouched.exchange(false);
            c.scratchRate.exchange(0.0f);
            s.held = false;
        }
        s.jogHeld = false;
    }
    const bool nudging = s.jogHeld && !s.held;
    const bool scratching = s.held;
    // s.jogTouched is a deck state flag that this method only reads, distinct from the engine's
    // c.jogTouched. It lights the platter without a mouse drag.
    const bool platterActive = scratching || nudging || s.jogTouched;
    if (loaded && hovered && !scratching && !nudging) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // The same test as on a press, so the hint matches what a click at this spot would do.
        const bool inner = ui::jogPressScratches(st.playing.load(), std::hypot(m.x - cx, m.y - cy), R);
        ImGui::SetItemTooltip("%s", inner ? "Centro: gira el plato con el ratón para hacer scratch (al soltar sigue como "
                                            "estaba)"
                                          : "Aro: gíralo para adelantar o atrasar un poco la canción (cuadrar a mano)");
    }

    // 2-5. Platter, grooves, ticks and rim.
    dl->AddCircleFilled(centre, R - l / 2, ui::lerpColor(pal.windowBg, pal.panelBg, 0.4f), 96);
    // Ten circles from 0.5 R to 0.905 R, alternating between two faint alphas.
    for (int i = 0; i < 10; ++i)
        dl->AddCircle(centre, (0.5f + 0.045f * float(i)) * R, IM_COL32(255, 255, 255, i % 2 == 0 ? 5 : 9), 72, 1.0f);
    // A tick every 30 degrees, with every third one longer, at the quarter turns. With R = 100 and
    // l = 6 they start at 89.8 and end at 79.6 or 84.4.
    for (int j = 0; j < 12; ++j) {
        const float ang = float(j) * kPi / 6;
        const bool major = j % 3 == 0;
        const float r0 = R - 1.7f * l, r1 = major ? R - 3.4f * l : R - 2.6f * l;
        dl->AddLine(ImVec2(cx + r0 * std::cos(ang), cy + r0 * std::sin(ang)),
                    ImVec2(cx + r1 * std::cos(ang), cy + r1 * std::sin(ang)),
                    ui::withAlpha(pal.text, major ? 0x46 : 0x22), u);
    }
    // A stroke is centred on its radius, so half a width inwards puts the ring's outer edge
    // exactly at R.
    const float rim = R - l / 2;
    dl->AddCircle(centre, rim, pal.border, 96, l);

    // 6. Progress, cues and the rotation marker.
    const double d = loaded ? deckDuration(deck) : 0.0;
    if (loaded && d > 0.0) {
        const double pos = deckPosition(deck);
        // A position that isn't finite counts as the start, and one outside the track is held at
        // its ends, so the arc never exceeds one turn.
        const float p = float(std::clamp(std::isfinite(pos) ? pos / d : 0.0, 0.0, 1.0));
        const ui::Color pc = isNearTrackEnd(deck) ? ui::lerpColor(pal.danger, col, 0.5f * ui::endPulse(now)) : col;
        if (p > 0.001f) {
            // Subtracting a quarter turn starts the arc at twelve o'clock: p = 0.25 gives angle 0,
            // which is three o'clock.
            const float a1 = 2 * kPi * p - kPi / 2;
            if (pal.glow > 0.3f || platterActive) {
                // PathStroke empties the path, so the arc is built again for the second stroke.
                // The wide translucent one goes first to lie under the solid one.
                dl->PathArcTo(centre, rim, -kPi / 2, a1, 96);
                dl->PathStroke(ui::withAlpha(pc, 0x46), 0, 2.2f * l);
            }
            dl->PathArcTo(centre, rim, -kPi / 2, a1, 96);
            dl->PathStroke(pc, 0, l);
        }
        const double rate = double(s.track->sampleRate);
        // Cues are stored in frames, hence the division by the sample rate. At 44100 Hz in a 200 s
        // track, frame 2205000 is 50 s, a quarter of the ring, so three o'clock.
        auto angleOf = [&](double frames) { return float(2 * kPi * (frames / rate / d) - kPi / 2); };
        for (size_t i = 0; i < 8; ++i) {
            const double h = st.hotCues[i].load();
            // Skips negative, NaN and infinite slots; a hot cue on frame 0 is valid and is drawn.
            if (!(h >= 0.0) || !std::isfinite(h)) continue;
            const float ang = angleOf(h);
            dl->AddCircleFilled(ImVec2(cx + rim * std::cos(ang), cy + rim * std::sin(ang)), 0.55f * l,
                                ui::kHotCueColors[i]);
        }
        // Drawn after the hot cues and larger, so it stays visible when it shares a spot with one.
        const double cue = st.cuePoint.load();
        if (std::isfinite(cue)) {
            const float ang = angleOf(cue);
            dl->AddCircleFilled(ImVec2(cx + rim * std::cos(ang), cy + rim * std::sin(ang)), 0.8f * l, pal.caution);
        }
        const double turns = std::isfinite(pos) ? pos / ui::kJogSecondsPerTurn : 0.0;
        // Only the fraction of a turn matters: 4.5 s is 2.5 turns, so the marker points to six
        // o'clock. floor keeps the fraction in 0..1 for negative positions too: -0.45 s gives
        // 0.75.
        const float ang = float(2 * kPi * (turns - std::floor(turns)) - kPi / 2);
        const float m0 = 0.62f * R, m1 = R - 2.2f * l;
        dl->AddLine(ImVec2(cx + m0 * std::cos(ang), cy + m0 * std::sin(ang)),
                    ImVec2(cx + m1 * std::cos(ang), cy + m1 * std::sin(ang)),
                    platterActive ? col : ui::withAlpha(pal.text, 0xc8), 2.5f * u);
    }

    // 7. The active ring.
    if (platterActive) dl->AddCircle(centre, R + 2 * u, ui::withAlpha(col, 0xa0), 96, 2 * u);

    // 8. Centre disc.
    dl->AddCircleFilled(centre, R / 2, pal.frameBg, 64);

    // 9-10. Centre texts.
    if (loaded) {
        if (settings.coverInJog) {
            ui::drawCover(dl, s.path, ImVec2(cx - R / 2, cy - R / 2), ImVec2(cx + R / 2, cy + R / 2), R / 2,
                          s.title.c_str());
            // A translucent disc over the cover keeps the texts on it readable.
            dl->AddCircleFilled(centre, R / 2, ui::withAlpha(pal.windowBg, 0x96), 64);
        }
        dl->AddCircle(centre, R / 2, pal.border, 64, 1.0f);
        char tempo[32] = "--.--";
        // The dashes stay when the track has no analysed tempo or the effective one isn't a usable
        // number; the magnitude limit also keeps the text within the buffer.
        if (s.analysis.bpm > 0.0) {
            const double e = engine.effectiveBpm(deck);
            if (std::isfinite(e) && std::fabs(e) < 1e6) std::snprintf(tempo, sizeof tempo, "%.2f", e);
        }
        const float fs = std::min(R / 4, 18 * u);
        ui::textCentered(dl, ImVec2(cx - R / 2, cy - 0.275f * R), ImVec2(cx + R / 2, cy + 0.025f * R),
                         s.sync ? pal.good : pal.text, tempo, hf, fs);
        char second[48];
        ui::Color sc = pal.textDim;
        if (nudging) {
            // The bend is a fraction of the play rate, so 0.04 reads +4.0%.
            std::snprintf(second, sizeof second, "EMPUJE %+.1f%%", double(c.bend.load()) * 100.0);
        } else if (platterActive) {
            std::snprintf(second, sizeof second, "%s", "SCRATCH");
        } else {
            std::snprintf(second, sizeof second, "%+.1f%%", double(s.pitch) * 100.0);
        }
        // Activity outranks the pitch colour. The small tolerance keeps rounding residue from
        // marking an unchanged pitch as altered.
        if (platterActive) sc = col;
        else if (std::fabs(s.pitch) > 0.00001f) sc = pal.caution;
        ui::textCentered(dl, ImVec2(cx - R / 2, cy + 0.025f * R), ImVec2(cx + R / 2, cy + R / 4), sc, second, hf,
                         0.72f * fs);
    } else {
        dl->AddCircle(centre, R / 2, pal.border, 64, 1.0f);
        ui::textCentered(dl, ImVec2(cx - R / 2, cy - R / 2), ImVec2(cx + R / 2, cy + R / 2), ui::withAlpha(col, 0xc8),
                         deckLetter(deck), bf, 0.4f * R);
    }
}

}  // namespace zol
