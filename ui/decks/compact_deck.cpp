// The compact decks: one card per deck with cover, badge, SYNC / PLAY / CUE, tempo, title,
// artist and key, remaining time and the overview waveform with the phase meter, for the layouts
// that fold the deck panels away. Each card takes tracks dragged from the browser. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <imgui.h>
#include <imgui_internal.h>

#include "analysis/key_display.h"
#include "app/text.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/covers/cover_cache.h"
#include "ui/decks/deck_readouts.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

// Draws both cards side by side with a gap of 8 units: at u = 1 and W = 808 each is 400 wide and
// the second starts at 408. Inside a card the cover is placed from the left and the buttons from
// the right. The tempo goes beside the last button, and the title gets what remains, so the
// horizontal positions depend on this drawing order.
void App::drawCompactDeck(const ImVec2& min, const ImVec2& max) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    ImFont* df = ImGui::GetFont();
    const float W = max.x - min.x, H = max.y - min.y;
    const float cardW = (W - 8 * u) / 2;
    const bool rowShown = settings.showWaves && mainView != 2;

    for (int d = 0; d < 2; ++d) {
        const DeckState& s = decks[size_t(d)];
        const DeckStatus& st = engine.status[size_t(d)];
        const bool loaded = s.track != nullptr;
        const bool playing = st.playing.load();
        const ui::Color col = d == 0 ? pal.accent : pal.accent2;
        const float x0 = min.x + float(d) * (cardW + 8 * u), x1 = x0 + cardW;
        // Both cards use the same widget labels, so the deck number must be part of the ID to keep
        // their buttons and drop targets apart.
        ImGui::PushID(2300 + d);

        // 1. Card, drop rectangles and border.
        deckDropRects[size_t(2 * d)] = ScreenRect{x0, min.y, x1, max.y};
        // Each deck owns two drop rectangles, and the first is this card. Without the waveform row
        // the second is collapsed to zero size, so a rectangle from an earlier frame cannot catch
        // a drop.
        if (!rowShown) deckDropRects[size_t(2 * d + 1)] = ScreenRect{x0, min.y, x0, min.y};
        const bool nearEnd = isNearTrackEnd(d);
        // Swings between 0 and 1, 1.4 times a second. The border and the remaining time both use
        // it, so they pulse together near the end of the track.
        const float k = float(0.5 * std::cos(now * kTwoPi * 1.4) + 0.5);
        const ui::Color border = nearEnd   ? ui::lerpColor(pal.danger, pal.border, (1 - k) * 0.7f)
                                 : playing ? ui::lerpColor(pal.border, col, 0.5f)
                                           : pal.border;
        ui::drawPanel(dl, ImVec2(x0, min.y), ImVec2(x1, max.y), 8 * u, pal.panelBg, border);

        // 2. Tracks dragged from the browser.
        if (ImGui::BeginDragDropTargetCustom(ImRect(ImVec2(x0, min.y), ImVec2(x1, max.y)), ImGui::GetID("dropc"))) {
            const std::vector<std::wstring> paths = ui::acceptTrackDrop();
            // The drop target is closed before the tracks are loaded, so the loading does not run
            // inside ImGui's drag and drop block.
            ImGui::EndDragDropTarget();
            if (!paths.empty()) loadDroppedTracks(d, paths);
        }

        // 3. Cover and badge.
        const float cs = std::max(1.0f, H - 12 * u);
        // The cover is a square as high as the card less 6 units above and below: H = 100 at u = 1
        // gives a side of 88.
        const ImVec2 c0(x0 + 6 * u, min.y + 6 * u), c1(c0.x + cs, c0.y + cs);
        if (loaded) {
            ui::drawCover(dl, s.path, c0, c1, 5 * u, s.title.c_str());
        } else {
            dl->AddRectFilled(c0, c1, pal.frameBg, 5 * u);
            ui::drawIcon(dl, ui::Icon::Disc, ImVec2(c0.x + cs / 2, c0.y + cs / 2), cs / 2, pal.border);
        }
        dl->AddRectFilled(c0, ImVec2(c0.x + 18 * u, c0.y + 18 * u), col, 4 * u,
                          ImDrawFlags_RoundCornersTopLeft | ImDrawFlags_RoundCornersBottomRight);
        ui::textCentered(dl, c0, ImVec2(c0.x + 18 * u, c0.y + 18 * u), ui::textColorOn(col), deckLetter(d), bf, 13 * u);

        // 4. SYNC, PLAY and CUE from the right.
        const float bw = std::min(56 * u, std::max(40 * u, 0.075f * cardW));
        const float bh = std::min(H / 2, 34 * u);
        const float by = min.y + 7 * u;
        // bx is the left edge of the current button and moves left by one width plus 5 units. At u
        // = 1, with x1 = 400 and bw = 40, SYNC starts at 352, PLAY at 307 and CUE at 262.
        float bx = x1 - 8 * u - bw;
        ImGui::SetCursorScreenPos(ImVec2(bx, by));
        if (ui::button("SYNC##cs", pal.good, s.sync, ImVec2(bw, bh), loaded, hf, 13 * u)) setSync(d, !s.sync);
        ImGui::SetItemTooltip("Iguala el tempo y alinea los pulsos con el otro plato");
        bx -= 5 * u + bw;
        ImGui::SetCursorScreenPos(ImVec2(bx, by));
        if (ui::iconButton("##compactplay", playing ? ui::Icon::Pause : ui::Icon::Play, ImVec2(bw, bh), col, true, loaded))
            togglePlay(d);
        ImGui::SetItemTooltip("Reproducir / pausa");
        bx -= 5 * u + bw;
        ImGui::SetCursorScreenPos(ImVec2(bx, by));
        // The click result is ignored because CUE acts on press and on release. The two queries
        // below refer to the last item, so no other widget may come between them and this button.
        ui::button("CUE##cc", pal.caution, false, ImVec2(bw, bh), loaded, hf, 13 * u);
        // The hold is recorded only when cueButton returns true for the press, so a press it turns
        // down is not followed by a release.
        if (ImGui::IsItemActivated() && loaded && !cueHeld[size_t(d)] && cueButton(d, true))
            cueHeld[size_t(d)] = true;
        // The release does not ask whether a track is loaded, so a hold can still end after the
        // deck was emptied. If releaseHeldDeckButtons has already ended it, cueHeld is false and
        // nothing is sent twice.
        if (ImGui::IsItemDeactivated() && cueHeld[size_t(d)] && cueButton(d, false))
            cueHeld[size_t(d)] = false;
        ImGui::SetItemTooltip("En pausa fija el punto cue; mantenlo pulsado para escuchar desde él.");

        // 5. Tempo.
        char tempo[32] = "--.--";
        if (loaded && s.analysis.bpm > 0.0) {
            const double e = engine.effectiveBpm(d);
            // The placeholder stays when the value is not finite or too large, which also keeps
            // the text within the buffer.
            if (std::isfinite(e) && std::fabs(e) < 1e6) std::snprintf(tempo, sizeof tempo, "%.2f", e);
        }
        // The tempo is right-aligned against CUE, so its width has to be known before it is
        // placed.
        const float tw = ui::textWidth(bf, 20 * u, tempo);
        const float tempoX = bx - 10 * u - tw;
        dl->AddText(bf, 20 * u, ImVec2(tempoX, min.y + 6 * u), s.sync ? pal.good : pal.text, tempo);

        // 6. Title.
        const float tx = x0 + 14 * u + cs;
        const float room = tempoX - 10 * u - 12 * u - tx;
        const char* title = loaded ? s.title.c_str() : (trackLoader.loading[size_t(d)].load() ? "Cargando…" : "Sin pista");
        dl->AddText(hf, 16 * u, ImVec2(tx, min.y + 6 * u), loaded ? pal.text : pal.textDim,
                    ui::ellipsize(title, room, hf, 16 * u).c_str());

        // 7. Artist and key, remaining time.
        if (loaded) {
            const std::string rem = "-" + formatTime(ui::remainingSeconds(deckDuration(d), deckPosition(d)), false);
            // Measured first, because the artist line is shortened to end 8 units before the
            // remaining time.
            const float rw = ui::textWidth(hf, 14 * u, rem.c_str());
            const float right = tempoX - 10 * u;
            // The analysed key only decides whether a key is shown; the one displayed comes from
            // deckKey. With -1 the line holds just the artist.
            const int32_t key = s.analysis.key >= 0 ? deckKey(d) : -1;
            const std::string artist = s.artist.empty() ? "Artista desconocido" : s.artist;
            const std::string line = key >= 0 ? artist + "  ·  " + keyNameLong(*this, key) : artist;
            dl->AddText(df, 13 * u, ImVec2(tx, min.y + 26 * u), pal.textDim,
                        ui::ellipsize(line, right - rw - 8 * u - tx, df, 13 * u).c_str());
            dl->AddText(hf, 14 * u, ImVec2(right - rw, min.y + 25 * u),
                        nearEnd ? ui::lerpColor(pal.danger, pal.text, (1 - k) * 0.35f) : pal.textDim, rem.c_str());
        }

        // 8. Overview and phase meter.
        const float oy0 = min.y + 46 * u, oy1 = max.y - 6 * u;
        // The strip is H less 52 units high, so cards of 62 units or less leave out both waveform
        // and meter.
        if (oy1 - oy0 > 10 * u) {
            const bool meter = loaded && decks[size_t(1 - d)].track != nullptr;
            // The meter needs a track on both decks. It takes 64 units plus a gap of 6: at u = 1
            // and x1 = 400 the waveform ends at 322 and the meter spans 328 to 392.
            const float ox1 = meter ? x1 - 8 * u - 70 * u : x1 - 8 * u;
            drawOverviewWaveform(d, ImVec2(tx, oy0), ImVec2(ox1, oy1));
            if (meter) {
                const float my = (oy0 + oy1) / 2;
                drawPhaseMeter(d, ImVec2(x1 - 8 * u - 64 * u, my - 3 * u), ImVec2(x1 - 8 * u, my + 3 * u));
            }
        }
        // Must match the PushID on every pass, so the loop body may not be left early.
        ImGui::PopID();
    }
}

}  // namespace zol
