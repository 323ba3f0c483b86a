// The zoomed waveform of one deck: the track around the play position with the playhead fixed in
// the middle, breaks, loop, grid with bar numbers, drops, cue, hot cues and mix markers, and the
// deck's main mouse surface (drag to scratch, wheel to zoom, right click for the menu of
// zoom_menu.cpp, tracks dropped from the browser load). UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "ui/browser/track_drag.h"
#include "ui/widgets/color.h"
#include "ui/decks/deck_panel_view.h"
#include "ui/decks/deck_readouts.h"
#include "ui/decks/waveform_levels.h"
#include "ui/decks/zoom_waveform_rules.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

ImVec2 textSize(ImFont* f, float size, const char* text) { return f->CalcTextSizeA(size, 1e9f, 0.0f, text); }

}  // namespace

// The invisible button comes first because its hover, press and release flags feed the steps after
// it. Position and scale are read once, and the time-based layers map seconds to x from those same
// values, so they stay aligned within a frame. Later layers cover earlier ones, which makes the
// section order the stacking order. Wheel input is applied after drawing, so a new zoom shows in
// the next frame's picture. Loop, cue and hot cue positions come in sample frames and are divided
// by rate; grid, drops and mix markers are already in seconds.
void App::drawZoomWaveform(int deck, const ImVec2& min, const ImVec2& maxIn) {
    const int d = deck & 1;
    const float u = ui::unit();
    // At least one pixel each way: ImGui does not accept a zero-sized invisible button, and the
    // scale below is derived from the width.
    const ImVec2 max(std::max(maxIn.x, min.x + 1), std::max(maxIn.y, min.y + 1));
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    DeckState& s = decks[size_t(d)];
    const DeckStatus& st = engine.status[size_t(d)];
    DeckControls& c = engine.controls[size_t(d)];

    // 1-2. The mouse surface and the drop target.
    char id[24];
    std::snprintf(id, sizeof id, "##zw%d", d);
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y));
    const bool hovered = ImGui::IsItemHovered();
    const bool activated = ImGui::IsItemActivated();
    const bool active = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    if (ImGui::BeginDragDropTarget()) {
        const std::vector<std::wstring> paths = ui::acceptTrackDrop();
        ImGui::EndDragDropTarget();
        if (!paths.empty()) loadDroppedTracks(d, paths);
    }

    // 3. Background.
    dl->AddRectFilled(min, max, pal.waveBg, 4 * u);
    const Track* track = s.track.get();
    const float W = max.x - min.x, H = max.y - min.y;
    const float cx = min.x + W / 2;
    const float zoom = ui::usableZoomSec(settings.waveZoomSec);
    // Pixels per second of track. 800 pixels at zoom 8 and a deck rate of 1.25 give 80, so the
    // view spans 10 track seconds.
    const float pps = W / zoom / deckRate(d);
    const double pos = deckPosition(d);

    // 17 (end). A scratch always ends with both fields cleared, with or without a track.
    auto endScratch = [&] {
        c.jogTouched.exchange(false);
        c.scratchRate.exchange(0.0f);
        s.held = false;
    };
    // Placed before the return for an empty deck; otherwise a button released after the track has
    // gone would leave jogTouched set.
    if (deactivated && s.held) endScratch();

    // 4. Without a track.
    if (!track) {
        ui::textCentered(dl, min, max, pal.textDim,
                         d == 0 ? "Plato A vacío · arrastra aquí una pista del navegador o del Explorador"
                                : "Plato B vacío · arrastra aquí una pista del navegador o del Explorador");
        return;
    }

    // 5. Colours, level curve and structure.
    const ui::Color deckCol = d == 0 ? pal.accent : pal.accent2;
    const WaveformBandColors bands = waveformBandColors(settings.waveStyle, deckCol);
    const std::array<float, 256>& gamma = waveformGamma();
    const DeckOverview& ov = analyzeOverview(d);
    const double rate = double(track->sampleRate);
    const double bpm = s.analysis.bpm, fb = s.analysis.anchor;
    // Each later use of beatLen or barLen sits behind this flag, as both are 0 without a tempo.
    // The upper limit on bpm keeps a beat at 0.06 s or longer.
    const bool tempo = bpm > 0.0 && std::isfinite(bpm) && bpm <= 1000.0 && std::isfinite(fb) && std::fabs(fb) < 1e7;
    const double beatLen = tempo ? 60.0 / bpm : 0.0, barLen = 4.0 * beatLen;
    // Subtracting pos in double before narrowing to float keeps pixel precision late in a long
    // track. With pos 100, pps 100 and cx 400, t = 101.5 lands on x = 550.
    auto xOf = [&](double t) { return float((t - pos) * double(pps) + double(cx)); };
    // The inverse of xOf at both edges; the columns and the grid take their range from these.
    const double leftT = double(min.x - cx) / double(pps) + pos, rightT = double(max.x - cx) / double(pps) + pos;
    // Pairs with PopClipRect after the playhead, so a return added in between would leave the clip
    // stack unbalanced.
    dl->PushClipRect(min, max, true);

    // 6. Breaks.
    if (tempo && settings.waveStructure && !ov.barClass.empty()) {
        for (size_t j = 0; j < ov.barClass.size(); ++j) {
            if (ov.barClass[j] != kBarBreak) continue;
            // Entry j describes bar firstBar + j, and bar 0 starts at the grid anchor. At 120 bpm
            // with the anchor at 0.5 s, bar 4 covers 8.5 to 10.5 s.
            const double start = double(ov.firstBar + int64_t(j)) * barLen + fb;
            const float x0 = xOf(start), x1 = xOf(start + barLen);
            if (x1 < min.x || x0 > max.x) continue;
            dl->AddRectFilled(ImVec2(x0, min.y), ImVec2(x1, max.y), ui::withAlpha(pal.accent3, 0x16));
        }
    }

    // 7. Loop.
    const double loopStart = st.loopStart.load(), loopEnd = st.loopEnd.load();
    // A negative start, or an end not after the start, means no loop to draw. An inactive loop
    // keeps its edges but gets a muted fill and no label.
    if (rate > 0.0 && loopStart >= 0.0 && loopStart < loopEnd) {
        const bool on = st.loopActive.load();
        const float x0 = xOf(loopStart / rate), x1 = xOf(loopEnd / rate);
        dl->AddRectFilled(ImVec2(x0, min.y), ImVec2(x1, max.y), on ? ui::withAlpha(pal.good, 0x2E) : 0x1A8C7878u);
        dl->AddLine(ImVec2(x0, min.y), ImVec2(x0, max.y), ui::withAlpha(pal.good, 0xC8), 1.5f * u);
        dl->AddLine(ImVec2(x1, min.y), ImVec2(x1, max.y), ui::withAlpha(pal.good, 0xC8), 1.5f * u);
        if (on && tempo && x1 - x0 > 34 * u) {
            char label[32];
            // Length in beats: 88200 frames at 44100 Hz and 120 bpm are 22050 frames per beat,
            // hence "LOOP 4".
            std::snprintf(label, sizeof label, "LOOP %.3g", (loopEnd - loopStart) / (beatLen * rate));
            const ImVec2 ts = textSize(hf, 10.5f * u, label);
            // Holds the label at the left edge once the loop's start has scrolled out of view.
            const float bx = std::max(min.x, x0) + 3 * u;
            dl->AddRectFilled(ImVec2(bx, max.y - ts.y - 6 * u), ImVec2(bx + ts.x + 8 * u, max.y - 2 * u),
                              ui::withAlpha(pal.good, 0xDC), 2 * u);
            dl->AddText(hf, 10.5f * u, ImVec2(bx + 4 * u, max.y - ts.y - 4 * u), ui::textColorOn(pal.good), label);
        }
    }

    // 8. Columns: the largest band bytes under each pixel.
    const int32_t width = int32_t(std::ceil(W));
    std::vector<ui::ZoomColumn>& cols = deckPanelView->zoomLevels[size_t(d)];
    // The buffer lives across frames and only grows, so entries past width may be stale; the loops
    // below stop at width.
    if (cols.size() < size_t(width)) cols.resize(size_t(width));
    // Without a usable rate the columns are cleared instead, or those of an earlier frame would be
    // drawn again.
    if (rate > 0.0) ui::zoomColumnLevels(track->waveform, rate, leftT, double(pps), width, cols.data());
    else std::fill(cols.begin(), cols.begin() + width, ui::ZoomColumn{});
    {
        const float midY = (min.y + max.y) * 0.5f;
        const float A = H / 2 - 2 * u;
        const bool blended = settings.waveStyle == 2;
        const ui::Color played[3] = {scaleColor(bands.low, 0.62f), scaleColor(bands.mid, 0.62f), scaleColor(bands.high, 0.62f)};
        const ui::Color ahead[3] = {bands.low, bands.mid, bands.high};
        for (int32_t i = 0; i < width; ++i) {
            const ui::ZoomColumn& col = cols[size_t(i)];
            if (!col.present) continue;
            const float x = min.x + float(i);
            // Judged by the time at the column's left edge, so the dimming changes at the playhead
            // in the middle.
            const bool before = leftT + double(i) / double(pps) < pos;
            const float l = gamma[col.low], m = gamma[col.mid], h = gamma[col.high];
            if (!blended) {
                // Low, mid and high are painted in that order with shrinking scales, so equal
                // levels still show as nested bands: with A = 50, full levels reach 50, 43 and 31
                // pixels from the centre.
                const float hs[3] = {l * A, m * A * 0.86f, h * A * 0.62f};
                const ui::Color* cs = before ? played : ahead;
                for (int k = 0; k < 3; ++k)
                    if (hs[k] >= 0.5f) dl->AddRectFilled(ImVec2(x, midY - hs[k]), ImVec2(x + 1, midY + hs[k]), cs[k]);
            } else {
                const float b = before ? 0.62f : 1.0f;
                const ui::Color colour = waveformColor(l, m, h, b);
                const float hh = std::max({l, m, h}) * A;
                if (hh >= 0.5f) {
                    dl->AddRectFilled(ImVec2(x, midY - hh), ImVec2(x + 1, midY + hh), colour);
                    // A lighter core over the inner 42 % of the column; its whitening is scaled by
                    // b too, so the played side stays dimmer.
                    const float core = 0.42f * hh;
                    if (core >= 0.5f)
                        dl->AddRectFilled(ImVec2(x, midY - core), ImVec2(x + 1, midY + core),
                                          ui::lerpColor(colour, 0xFFFFFFFFu, b * 0.35f));
                }
            }
        }
    }

    // 9. Grid: beat ticks, bar and phrase lines, phrase numbers.
    if (tempo && settings.waveGrid) {
        // First and last beat index inside the view. With edges at 10.1 and 18.1 s, the anchor at
        // 0.5 s and beats of 0.5 s, k runs from 20 to 35.
        const double k0 = std::ceil((leftT - fb) / beatLen), k1 = std::floor((rightT - fb) / beatLen);
        // The range must be finite and small enough for int64_t before the casts, and a grid
        // denser than about four beats per pixel is skipped, which also bounds the loop.
        if (std::isfinite(k0) && std::isfinite(k1) && std::fabs(k0) < 1e12 && k1 - k0 < 4.0 * double(width) + 8) {
            const float L = std::max(0.14f * H, 5 * u);
            for (int64_t k = int64_t(k0); double(k) <= k1; ++k) {
                // Half a pixel past a whole coordinate centres the thin lines on one pixel column,
                // so they don't shimmer between two as the track moves.
                const float x = std::floor(xOf(double(k) * beatLen + fb)) + 0.5f;
                // Also right before the anchor: in C++ -4 % 4 is 0 and -3 % 4 is -3, so negative
                // multiples of four still count as bar starts.
                if (k % 4 != 0) {
                    dl->AddLine(ImVec2(x, min.y), ImVec2(x, min.y + L), ui::withAlpha(pal.text, 0x82), 1.0f);
                    dl->AddLine(ImVec2(x, max.y - L), ImVec2(x, max.y), ui::withAlpha(pal.text, 0x82), 1.0f);
                    dl->AddLine(ImVec2(x, min.y + L), ImVec2(x, max.y - L), ui::withAlpha(pal.text, 0x16), 1.0f);
                } else {
                    const int64_t bar = k / 4;
                    if (bar % 8 == 0) dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), ui::withAlpha(pal.text, 0x96), 2 * u);
                    else dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), ui::withAlpha(pal.text, 0x50), 1.0f);
                }
            }
            // Rounded outwards, so a number whose bar line has just left the view on the left can
            // still show its remaining part.
            const double n0 = std::floor((leftT - fb) / barLen), n1 = std::ceil((rightT - fb) / barLen);
            // Starting at 0 leaves bars before the anchor unnumbered; the printed numbers are
            // one-based, giving 1, 9, 17 and so on.
            for (int64_t n = std::max<int64_t>(0, int64_t(n0)); double(n) <= n1; ++n) {
                if (n % 8 != 0) continue;
                char label[24];
                std::snprintf(label, sizeof label, "%lld", static_cast<long long>(n + 1));
                const float bx = xOf(double(n) * barLen + fb);
                const ImVec2 ts = textSize(hf, 11 * u, label);
                dl->AddRectFilled(ImVec2(bx + 2 * u, max.y - ts.y - 4 * u), ImVec2(bx + ts.x + 7 * u, max.y - u),
                                  ui::withAlpha(pal.waveBg, 0xC8), 2 * u);
                dl->AddText(hf, 11 * u, ImVec2(bx + 4.5f * u, max.y - ts.y - 2.5f * u), ui::withAlpha(pal.text, 0xBE), label);
            }
        }
    }

    // 10. Drops.
    if (tempo && settings.waveStructure) {
        for (int32_t drop : ov.drops) {
            // A drop is a bar index counted from the anchor, without the firstBar offset that
            // barClass needs.
            const float x = xOf(double(drop) * barLen + fb);
            // The label extends to the right of its line, so the margin is wide on the left and
            // narrow on the right.
            if (x < min.x - 60 * u || x > max.x + 4 * u) continue;
            const ImVec2 ts = textSize(hf, 11 * u, "SUBIDÓN");
            dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), ui::withAlpha(pal.caution, 0xAA), 2 * u);
            dl->AddRectFilled(ImVec2(x + 1, min.y + 2 * u), ImVec2(x + ts.x + 9 * u, min.y + ts.y + 5 * u),
                              ui::withAlpha(pal.caution, 0xE6), 2 * u);
            dl->AddText(hf, 11 * u, ImVec2(x + 5 * u, min.y + 3.5f * u), ui::textColorOn(pal.caution), "SUBIDÓN");
        }
    }

    // 11. CUE point.
    if (rate > 0.0) {
        const float x = xOf(st.cuePoint.load() / rate);
        if (x >= min.x - 160 * u && x <= max.x + 20 * u) {
            dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), ui::withAlpha(pal.caution, 0xDC), 1.5f * u);
            dl->AddTriangleFilled(ImVec2(x - 6 * u, max.y), ImVec2(x + 6 * u, max.y), ImVec2(x, max.y - 8 * u), pal.caution);
            dl->AddTriangleFilled(ImVec2(x - 6 * u, min.y), ImVec2(x + 6 * u, min.y), ImVec2(x, min.y + 8 * u), pal.caution);
        }
    }

    // 12. Hot cues.
    for (int i = 0; i < 8 && rate > 0.0; ++i) {
        const double cue = st.hotCues[size_t(i)].load();
        // A negative position marks an empty slot; the negated test skips NaN as well.
        if (!(cue >= 0.0)) continue;
        const float x = xOf(cue / rate);
        if (x < min.x - 160 * u || x > max.x + 20 * u) continue;
        const ui::Color cc = ui::kHotCueColors[size_t(i)];
        const ui::Color on = ui::textColorOn(cc);
        dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), ui::withAlpha(cc, 0xDC), 1.5f * u);
        // The flag's side follows the view's height up to a cap, and the text sizes below derive
        // from it.
        const float S = std::min(0.3f * H, 16 * u);
        const std::string& name = s.analysis.cueNames[size_t(i)];
        // Extra width for the name, zero when there is none. Past the 120-unit cap the name is
        // shortened with an ellipsis further down.
        const float B = name.empty() ? 0.0f : std::min(120 * u, textSize(hf, 0.78f * S, name.c_str()).x + 8 * u);
        dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + S + B, min.y + S), cc, 3 * u, ImDrawFlags_RoundCornersBottomRight);
        char num[4];
        std::snprintf(num, sizeof num, "%d", i + 1);
        ui::textCentered(dl, ImVec2(x, min.y), ImVec2(x + S, min.y + S), on, num, hf, 0.8f * S);
        if (!name.empty()) {
            dl->AddLine(ImVec2(x + S, min.y + 3 * u), ImVec2(x + S, min.y + S - 3 * u), ui::withAlpha(on, 0x5A), 1.0f);
            const std::string cut = ui::ellipsize(name, B - 6 * u, hf, 0.78f * S);
            dl->AddText(hf, 0.78f * S, ImVec2(x + S + 4 * u, min.y + 0.1f * S), on, cut.c_str());
        }
    }

    // 13. MIX IN.
    if (s.mixIn >= 0.0) {
        const float x = xOf(s.mixIn);
        if (x >= min.x - 90 * u && x <= max.x + 10 * u) {
            const char* t = "MIX IN ▶";
            const ImVec2 ts = textSize(hf, 11 * u, t);
            dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), pal.good, 2 * u);
            dl->AddRectFilled(ImVec2(x, max.y - 16 * u), ImVec2(x + ts.x + 10 * u, max.y - u), pal.good, 3 * u);
            dl->AddText(hf, 11 * u, ImVec2(x + 5 * u, max.y - 15 * u), ui::textColorOn(pal.good), t);
        }
    }

    // 14. MIX OUT and its countdown.
    if (s.mixOut >= 0.0) {
        const float x = xOf(s.mixOut);
        // This label sits left of its line, so the line may be well past the right edge while the
        // label is still in view.
        if (x >= min.x - 90 * u && x <= max.x + 90 * u) {
            const char* t = "◀ MIX OUT";
            const ImVec2 ts = textSize(hf, 11 * u, t);
            dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), pal.caution, 2 * u);
            dl->AddRectFilled(ImVec2(x - 10 * u - ts.x, max.y - 16 * u), ImVec2(x, max.y - u), pal.caution, 3 * u);
            dl->AddText(hf, 11 * u, ImVec2(x - 10 * u - ts.x + 5 * u, max.y - 15 * u), ui::textColorOn(pal.caution), t);
        }
        const double r = s.mixOut - pos;
        // Independent of the marker test above: the countdown also appears while the marker itself
        // lies beyond the right edge.
        if (tempo && r > 0.0 && r <= 60.0) {
            // Rounded up, so a started bar counts whole: 7.3 s at 120 bpm is 3.65 bars and reads
            // 4. At 174 bpm the 32-bar limit, about 44 s, takes effect before the 60 s one.
            const double n = std::ceil(r / barLen);
            if (n <= 32.0) {
                char label[64];
                std::snprintf(label, sizeof label, "⚡ MIX OUT en %d compases (%.1f s)", std::max(1, int(n)), r);
                const ImVec2 ts = textSize(hf, 12 * u, label);
                ui::Color fill = pal.caution;
                if (n < 5.0)
                    fill = ui::lerpColor(pal.caution, pal.danger, float((0.5 * std::sin(10.0 * now) + 0.5) * 0.7));
                dl->AddRectFilled(ImVec2(max.x - ts.x - 22 * u, min.y + 4 * u), ImVec2(max.x - 8 * u, min.y + 22 * u), fill,
                                  4 * u);
                dl->AddText(hf, 12 * u, ImVec2(max.x - ts.x - 15 * u, min.y + 5 * u), ui::textColorOn(fill), label);
            }
        }
    }

    // 15-16. Playhead, then the end of the clipping.
    dl->AddRectFilled(ImVec2(cx - 1.5f * u, min.y), ImVec2(cx + 1.5f * u, max.y), 0xF0FFFFFFu);
    dl->AddTriangleFilled(ImVec2(cx - 6 * u, min.y), ImVec2(cx + 6 * u, min.y), ImVec2(cx, min.y + 7 * u), 0xFFFFFFFFu);
    dl->AddTriangleFilled(ImVec2(cx - 6 * u, max.y), ImVec2(cx + 6 * u, max.y), ImVec2(cx, max.y - 7 * u), 0xFFFFFFFFu);
    dl->PopClipRect();

    // 17. Scratch: the waveform follows the hand.
    if (activated) {
        // Zeroed before the touch is raised, so a reader that sees the new touch cannot pair it
        // with the rate of an earlier drag.
        c.scratchRate.exchange(0.0f);
        c.jogTouched.exchange(true);
        s.held = true;
    }
    // The press frame is left out because its mouse delta still holds the movement made before the
    // button went down.
    if (s.held && active && !activated) {
        const ImGuiIO& io = ImGui::GetIO();
        // Written again on each held frame, so a hand that stops moving brings the rate to 0 and
        // the track stands still.
        c.scratchRate.exchange(ui::mouseScratchRate(io.MouseDelta.x, pps, io.DeltaTime, settings.mouseScratchSensitivity));
    }

    // 18. Wheel zoom and the menu.
    char menuId[24];
    std::snprintf(menuId, sizeof menuId, "zwmenu%d", d);
    if (hovered) {
        const float wheel = ImGui::GetIO().MouseWheel;
        if (wheel != 0.0f) {
            const float z = ui::zoomAfterWheel(settings.waveZoomSec, wheel);
            // At a zoom limit the wheel gives back the stored value, and the settings file is not
            // written again. The zoom is one setting for both decks.
            if (z != settings.waveZoomSec) {
                settings.waveZoomSec = z;
                settings.save();
            }
        }
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false)) {
            // Captured once at the click, so the menu keeps its time while the track moves on
            // underneath. It may lie outside the track; drawZoomMenu clamps it.
            zoomMenuTime[size_t(d)] = double(ImGui::GetIO().MousePos.x - cx) / double(pps) + pos;
            ImGui::OpenPopup(menuId);
        }
    }
    // 19-20.
    drawZoomMenu(d);
    // Hidden during a scratch or an open menu, where it would cover the view. The zoom is read
    // again to include this frame's wheel step.
    if (hovered && !ImGui::IsPopupOpen(menuId) && !s.held)
        ImGui::SetTooltip("Arrastra para hacer scratch · rueda: zoom (%.0f s) · clic derecho: hot cue, cue o rejilla "
                          "aquí\nLíneas largas: compases (cada 8, con su número) · marcas cortas: pulsos",
                          double(ui::usableZoomSec(settings.waveZoomSec)));
}

}  // namespace zol
