// The waveform row: for each deck a panel with a narrow info column (badge, tempo, key and phase
// meter; on the library page a play button, cover, title, artist, tempo and remaining time) and
// the zoomed waveform beside it. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "analysis/key_notation.h"
#include "app/text.h"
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

void App::drawWaveforms(const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    ImFont* df = ImGui::GetFont();
    const bool library = mainView == 2;

    // 1. Info column and rows.
    const float h = library ? std::clamp(0.24f * (max.x - min.x), 260 * u, 380 * u) : 64 * u;
    const float g = 6 * u;
    const float R = (max.y - min.y - g) / 2;
    for (int d = 0; d < 2; ++d) {
        const DeckState& s = decks[size_t(d)];
        const DeckStatus& st = engine.status[size_t(d)];
        const bool loaded = s.track != nullptr;
        const bool playing = st.playing.load();
        const ui::Color col = d == 0 ? pal.accent : pal.accent2;
        const float y0 = min.y + float(d) * (g + R), y1 = y0 + R;

        // 2. Panel and separator.
        deckDropRects[size_t(2 * d + 1)] = ScreenRect{min.x, y0, max.x, y1};
        ui::drawPanel(dl, ImVec2(min.x, y0), ImVec2(max.x, y1), 8 * u, pal.panelBg,
                      playing ? ui::lerpColor(pal.border, col, 0.45f) : pal.border);
        dl->AddLine(ImVec2(min.x + h, y0 + 1), ImVec2(min.x + h, y1 - 1), pal.border, 1.0f);

        // 3. Badge.
        const float bx = min.x + 8 * u;
        float side, by;
        if (library) {
            side = std::max(1.0f, std::min(R - 12 * u, 24 * u));
            by = y0 + (R - side) / 2;
        } else {
            side = std::min(22 * u, std::max(16 * u, 0.34f * R));
            by = y0 + 6 * u;
        }
        dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + side, by + side), col, 4 * u);
        ui::textCentered(dl, ImVec2(bx, by), ImVec2(bx + side, by + side), ui::textColorOn(col), deckLetter(d), bf,
                         0.68f * side);

        const double effective = loaded && s.analysis.bpm > 0.0 ? engine.effectiveBpm(d) : 0.0;
        const double bpmShown = std::isfinite(effective) && std::fabs(effective) < 1e6 ? effective : 0.0;
        if (!library) {
            // 4. Tempo, key and the phase meter.
            if (loaded) {
                const float v = std::clamp(0.2f * R, 11 * u, 14 * u);
                float y = by + side + 3 * u;
                bool room = true;
                if (s.analysis.bpm > 0.0) {
                    if (!(y + v < y1 - 10 * u)) {
                        room = false;
                    } else {
                        char t[32];
                        std::snprintf(t, sizeof t, "%.1f", bpmShown);
                        dl->AddText(hf, 1.1f * v, ImVec2(bx, y), s.sync ? pal.good : pal.text, t);
                        y += 1.1f * v;
                    }
                }
                const int32_t key = s.analysis.key;
                if (room && validKey(key) && y + v < y1 - 10 * u)
                    dl->AddText(hf, v, ImVec2(bx, y), ui::keyColor(keyWheelCode(key)), camelotCode(key));
            }
            drawPhaseMeter(d, ImVec2(min.x + 6 * u, y1 - 9 * u), ImVec2(min.x + h - 6 * u, y1 - 4 * u));
        } else {
            // 5. Play button, cover, title, artist, tempo and remaining time.
            const float n = std::max(1.0f, std::min(R - 12 * u, 30 * u));
            const float px = bx + side + 8 * u, py = y0 + (R - n) / 2;
            ImGui::PushID(d);
            ImGui::SetCursorScreenPos(ImVec2(px, py));
            if (ui::iconButton("##playlib", playing ? ui::Icon::Pause : ui::Icon::Play, ImVec2(n, n), col, playing, loaded))
                togglePlay(d);
            ImGui::SetItemTooltip("%s", playing ? "Pausa" : "Reproducir");
            ImGui::PopID();
            const float mid = y0 + R / 2;
            if (loaded) {
                const float cs = std::max(1.0f, R - 12 * u);
                const float cx0 = px + n + 8 * u;
                ui::drawCover(dl, s.path, ImVec2(cx0, y0 + 6 * u), ImVec2(cx0 + cs, y0 + 6 * u + cs), 4 * u, s.title.c_str());
                const float tx = cx0 + cs + 8 * u;
                char info[64];
                const std::string rem = formatTime(ui::remainingSeconds(deckDuration(d), deckPosition(d)), false);
                std::snprintf(info, sizeof info, "%.1f  ·  -%s", bpmShown, rem.c_str());
                const float iw = ui::textWidth(hf, 15 * u, info);
                const float room = min.x + h - tx - iw - 16 * u;
                const std::string title = ui::ellipsize(s.title, room, hf, 15 * u);
                const std::string artist = ui::ellipsize(s.artist, room, df, 13 * u);
                dl->AddText(hf, 15 * u, ImVec2(tx, mid - 17 * u), pal.text, title.c_str());
                dl->AddText(df, 13 * u, ImVec2(tx, mid + u), pal.textDim, artist.c_str());
                dl->AddText(hf, 15 * u, ImVec2(min.x + h - 10 * u - iw, mid - 9 * u), s.sync ? pal.good : pal.text, info);
            } else {
                const char* t = trackLoader.loading[size_t(d)].load() ? "Cargando…" : "Sin pista";
                dl->AddText(hf, 15 * u, ImVec2(px + n + 8 * u, mid - 9 * u), pal.textDim, t);
            }
        }

        // 6. The zoomed waveform.
        drawZoomWaveform(d, ImVec2(min.x + h + 1, y0 + 1), ImVec2(max.x - 1, y1 - 1));
    }
}

}  // namespace zol
