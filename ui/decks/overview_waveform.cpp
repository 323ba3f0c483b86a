// The overview waveform: the whole track in one strip (breaks, cached columns, phrase ticks,
// loop, the zoomed waveform's window, drops, hot cues, mix markers with the MIX OUT countdown,
// cue and playhead); a click or a drag seeks. Also the deck's overview analysis and column cache
// that both waveform views read. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/text.h"
#include "ui/widgets/color.h"
#include "ui/decks/deck_readouts.h"
#include "ui/decks/waveform_levels.h"
#include "ui/decks/zoom_waveform_rules.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

// Masking the index to 0 or 1 keeps the array access in range for any int. The refresh runs at
// each call with the deck's current track and grid, so callers need not ask for it first.
DeckOverview& App::analyzeOverview(int deck) {
    const int d = deck & 1;
    const DeckState& s = decks[size_t(d)];
    DeckOverview& o = deckOverviews[size_t(d)];
    refreshDeckOverview(o, s.track, s.analysis.bpm, s.analysis.anchor);
    return o;
}

// Refreshes the overview before asking for its columns, so the columns belong to the deck's
// current track. The width is in columns, one per pixel for the overview strip.
WaveformColumns& App::waveformLevels(int deck, int32_t width) {
    const int d = deck & 1;
    DeckOverview& o = analyzeOverview(d);
    return overviewColumns(o, decks[size_t(d)].track.get(), width);
}

// Layers are painted from back to front, so the order of the steps decides what covers what, with
// the playhead on top. Positions in time go through xOf, which takes track seconds; values held in
// frames are divided by the sample rate first.
void App::drawOverviewWaveform(int deck, const ImVec2& min, const ImVec2& maxIn) {
    const int d = deck & 1;
    const float u = ui::unit();
    // At least one pixel each way, because ImGui does not accept an invisible button of zero size.
    const ImVec2 max(std::max(maxIn.x, min.x + 1), std::max(maxIn.y, min.y + 1));
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    const DeckState& s = decks[size_t(d)];
    const DeckStatus& st = engine.status[size_t(d)];

    // 1. The seek surface and the background.
    char id[16];
    std::snprintf(id, sizeof id, "##ov%d", d);
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y));
    // The pointer state is read right after the button, while it is still the last item, and kept
    // for the seek and the tooltip at the end.
    const bool hovered = ImGui::IsItemHovered();
    const bool activated = ImGui::IsItemActivated();
    const bool active = ImGui::IsItemActive();
    dl->AddRectFilled(min, max, pal.waveBg, 3 * u);

    // 2. Nothing to show.
    const Track* track = s.track.get();
    const float midY = (min.y + max.y) * 0.5f;
    if (!track || track->waveform.empty()) {
        dl->AddLine(ImVec2(min.x + 4 * u, midY), ImVec2(max.x - 4 * u, midY), pal.border, 1.0f);
        return;
    }

    // 3. Scale, columns, structure.
    const float Wf = std::max(1.0f, std::floor(max.x - min.x));
    const int32_t W = int32_t(Wf);
    const float H = max.y - min.y;
    const double rate = double(track->sampleRate);
    // The length in seconds, kept above zero because xOf and the playhead divide by it, even when
    // the sample rate is 0.
    const double D = std::max(0.001, rate > 0.0 ? double(track->frameCount) / rate : 0.0);
    const double pos = deckPosition(d);
    // The playhead's offset from the left edge in pixels: 60 s into a 240 s track on 800 pixels
    // gives 200. It also splits the columns into played and ahead.
    const float P = float(pos / D * double(Wf));
    const WaveformColumns& cols = waveformLevels(d, W);
    const DeckOverview& ov = analyzeOverview(d);
    const ui::Color deckCol = d == 0 ? pal.accent : pal.accent2;
    const WaveformBandColors bands = waveformBandColors(settings.waveStyle, deckCol);
    const std::array<float, 256>& gamma = waveformGamma();
    const double bpm = s.analysis.bpm, fb = s.analysis.anchor;
    // Everything that counts bars depends on this test. It keeps barLen finite and at least 0.24 s
    // (at 1000 BPM), so divisions by it and steps along it stay usable.
    const bool tempo = bpm > 0.0 && std::isfinite(bpm) && bpm <= 1000.0 && std::isfinite(fb) && std::fabs(fb) < 1e7;
    // Four beats of 60 / bpm seconds: 2 s at 120 BPM.
    const double barLen = tempo ? 240.0 / bpm : 0.0;
    auto xOf = [&](double t) { return float(double(min.x) + t / D * double(Wf)); };
    // Loops, markers and triangles may reach past the strip and are cut here. No return may come
    // before the matching PopClipRect.
    dl->PushClipRect(min, max, true);

    // 4. Breaks.
    if (tempo && settings.waveStructure && !ov.barClass.empty()) {
        for (size_t j = 0; j < ov.barClass.size(); ++j) {
            if (ov.barClass[j] != kBarBreak) continue;
            // Entry j describes bar firstBar + j counted from the anchor. With firstBar 2, j 3,
            // bars of 2 s and the anchor at 0.5 s, it starts at 5 * 2 + 0.5 = 10.5 s.
            const double start = double(ov.firstBar + int64_t(j)) * barLen + fb;
            dl->AddRectFilled(ImVec2(xOf(start), min.y), ImVec2(xOf(start + barLen) + 1, max.y),
                              ui::withAlpha(pal.accent3, 0x1E));
        }
    }

    // 5. Columns.
    {
        // Half the height less a small margin, so a full-scale column stays clear of the strip's
        // edges.
        const float A = H / 2 - 1.5f * u;
        const bool blended = settings.waveStyle == 2;
        const ui::Color backPlayed = ui::withAlpha(pal.border, 0xC8);
        const ui::Color backAhead = ui::withAlpha(ui::lerpColor(pal.border, deckCol, 0.35f), 0xC8);
        const ui::Color played[3] = {scaleColor(bands.low, 0.45f), scaleColor(bands.mid, 0.45f), scaleColor(bands.high, 0.45f)};
        const ui::Color ahead[3] = {bands.low, bands.mid, bands.high};
        // Limits the loop to the columns that exist. The mid, high and peak arrays are read with
        // the same index, so they must be at least as long as low.
        const int32_t n = std::min(W, int32_t(cols.low.size()));
        for (int32_t i = 0; i < n; ++i) {
            const float x = min.x + float(i);
            const bool before = float(i) < P;
            const float l = gamma[cols.low[size_t(i)]], m = gamma[cols.mid[size_t(i)]], h = gamma[cols.high[size_t(i)]];
            const float p = gamma[cols.peak[size_t(i)]] * A;
            // The peak goes behind the bands as a backdrop. Bars whose half-height is under half a
            // pixel are left out.
            if (p >= 0.5f) dl->AddRectFilled(ImVec2(x, midY - p), ImVec2(x + 1, midY + p), before ? backPlayed : backAhead);
            // At equal levels the bands get shorter from low to high, and they are drawn in that
            // order, so each leaves the ends of the one before visible.
            const float hs[3] = {l * A, m * A * 0.86f, h * A * 0.62f};
            if (!blended) {
                const ui::Color* cs = before ? played : ahead;
                for (int k = 0; k < 3; ++k)
                    if (hs[k] >= 0.5f) dl->AddRectFilled(ImVec2(x, midY - hs[k]), ImVec2(x + 1, midY + hs[k]), cs[k]);
            } else {
                // The blended style draws a single bar as tall as the tallest band and puts the
                // balance of the three bands into its colour.
                const float hh = std::max({hs[0], hs[1], hs[2]});
                if (hh >= 0.5f)
                    dl->AddRectFilled(ImVec2(x, midY - hh), ImVec2(x + 1, midY + hh), waveformColor(l, m, h, before ? 0.45f : 1.0f));
            }
        }
    }

    // 6. Phrase ticks every 8 bars.
    if (tempo && settings.waveGrid && D > fb) {
        // The density test skips the ticks when they would crowd closer than about one per pixel.
        // At 120 BPM the step is 16 s, so a 240 s track spans 15 steps.
        const double step = 8.0 * barLen;
        if (D / step < double(W) + 8)
            for (double t = fb; t < D; t += step) {
                const float x = xOf(t);
                dl->AddLine(ImVec2(x, max.y), ImVec2(x, max.y - 4 * u), ui::withAlpha(pal.text, 0x6E), 1.0f);
            }
    }

    // 7. Loop.
    const double loopStart = st.loopStart.load(), loopEnd = st.loopEnd.load();
    // Loop points are in frames. A negative start or an end not after the start means there is no
    // loop to show; one that is set but inactive gets the fixed dimmer colour.
    if (rate > 0.0 && loopStart >= 0.0 && loopStart < loopEnd)
        dl->AddRectFilled(ImVec2(xOf(loopStart / rate), min.y), ImVec2(xOf(loopEnd / rate) + 1, max.y),
                          st.loopActive.load() ? ui::withAlpha(pal.good, 0x46) : 0x288C7878u);

    // 8. The span the zoomed waveform shows.
    if (settings.showWaves && mainView != 1) {
        // Half the zoomed view's span in track seconds. A faster deck covers more track in the
        // same time: at rate 1.08 an 8 s window reaches 4.32 s to either side of the playhead.
        const double S = double(deckRate(d)) * double(ui::usableZoomSec(settings.waveZoomSec)) / 2.0;
        dl->AddRect(ImVec2(xOf(pos - S), min.y), ImVec2(xOf(pos + S) + 1, max.y), ui::withAlpha(pal.text, 0x46), 2 * u, 0,
                    1.0f);
    }

    // 9. Drops.
    if (tempo && settings.waveStructure)
        for (int32_t drop : ov.drops) {
            const float x = xOf(double(drop) * barLen + fb);
            dl->AddTriangleFilled(ImVec2(x, min.y + 6 * u), ImVec2(x + 4 * u, min.y), ImVec2(x - 4 * u, min.y), pal.caution);
        }

    // 10. Hot cues.
    for (int i = 0; i < 8 && rate > 0.0; ++i) {
        const double cue = st.hotCues[size_t(i)].load();
        // Written as a negated test so that NaN is skipped together with negative, unset cues.
        if (!(cue >= 0.0)) continue;
        const float x = xOf(cue / rate);
        const ui::Color cc = ui::kHotCueColors[size_t(i)];
        dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), cc, 1.5f * u);
        if (H > 26 * u) {
            dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + 11 * u, min.y + 11 * u), cc, 2 * u, ImDrawFlags_RoundCornersBottomRight);
            char num[4];
            std::snprintf(num, sizeof num, "%d", i + 1);
            ui::textCentered(dl, ImVec2(x, min.y), ImVec2(x + 11 * u, min.y + 11 * u), ui::textColorOn(cc), num, hf,
                             11 * u * 0.85f);
        }
    }

    // 11. Mix markers and the MIX OUT countdown of the last 16 bars.
    if (s.mixIn >= 0.0 && s.mixIn <= D) {
        // Mix points are already in seconds, unlike the cues and loop points, so they are not
        // divided by the sample rate.
        const float x = xOf(s.mixIn);
        dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), pal.good, 1.8f * u);
        dl->AddTriangleFilled(ImVec2(x, max.y), ImVec2(x + 7 * u, max.y - 4 * u), ImVec2(x, max.y - 8 * u), pal.good);
    }
    if (s.mixOut >= 0.0 && s.mixOut <= D) {
        const float x = xOf(s.mixOut);
        dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), pal.caution, 1.8f * u);
        dl->AddTriangleFilled(ImVec2(x, max.y), ImVec2(x - 7 * u, max.y - 4 * u), ImVec2(x, max.y - 8 * u), pal.caution);
        const double r = s.mixOut - pos;
        // r is the track time left before the mark. The 60 s limit shortens the countdown only
        // below 64 BPM, where 16 bars last longer than a minute.
        if (tempo && r > 0.0 && r <= 60.0) {
            // Started bars count in full: with 2 s bars, 31 s left gives 15.5, shown as 16, while
            // 33 s gives 17 and no label. The box turns to the danger colour for the last four.
            const double n = std::ceil(r / barLen);
            if (n <= 16.0) {
                char label[48];
                std::snprintf(label, sizeof label, "MIX OUT %d comp. (%.0fs)", std::max(1, int(n)), r);
                const float tw = ui::textWidth(hf, 10.5f * u, label);
                dl->AddRectFilled(ImVec2(max.x - tw - 11 * u, max.y - 14 * u), ImVec2(max.x - 3 * u, max.y - u),
                                  n > 4.0 ? pal.caution : pal.danger, 3 * u);
                dl->AddText(hf, 10.5f * u, ImVec2(max.x - tw - 7 * u, max.y - 14 * u), ui::textColorOn(pal.caution), label);
            }
        }
    }

    // 12. CUE.
    if (rate > 0.0) {
        const float x = xOf(st.cuePoint.load() / rate);
        dl->AddTriangleFilled(ImVec2(x, max.y - 6 * u), ImVec2(x + 4 * u, max.y), ImVec2(x - 4 * u, max.y), pal.caution);
    }

    // 13. Playhead.
    dl->AddRectFilled(ImVec2(min.x + P - u, min.y), ImVec2(min.x + P + u, max.y), 0xF5FFFFFFu);
    dl->PopClipRect();

    // 14. Seek on the press and on every frame the pointer moved sideways (a drag scrubs).
    const ImGuiIO& io = ImGui::GetIO();
    // The clamp lets a drag beyond either edge reach exactly the start or the end. It passes NaN
    // through, hence the finite tests below.
    const double f = std::clamp(double(io.MousePos.x - min.x) / double(Wf), 0.0, 1.0);
    // A pointer held still sends nothing after the first seek, so the deck is not pulled back to
    // the same spot on every frame.
    if (active && (activated || io.MouseDelta.x != 0.0f) && std::isfinite(f))
        sendAudioCommand(d, CmdSeek, f * double(track->frameCount), 0);

    // 15. Tooltip.
    if (hovered && std::isfinite(f)) {
        const double T = f * D;
        const std::string t = formatTime(T, true);
        // Bars count from 1 at the anchor, so a point before it gives 0 or less. With the anchor
        // at 0.5 s and 2 s bars, 5 s gives floor(2.25) + 1 = 3.
        const double bar = tempo ? std::floor((T - fb) / barLen) + 1.0 : 0.0;
        // The limit keeps the value within what long long can hold before the cast.
        if (tempo && std::fabs(bar) < 1e15)
            ImGui::SetTooltip("Ir a %s · compás %lld%s", t.c_str(), static_cast<long long>(bar),
                              settings.waveStructure && !ov.barClass.empty()
                                  ? "\nZonas violeta: cortes sin bombo · triángulos ámbar: subidones"
                                  : "");
        else
            ImGui::SetTooltip("Ir a %s", t.c_str());
    }
}

}  // namespace zol
