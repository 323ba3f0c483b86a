// The popup "nextrec_popup" of a deck: up to eight library tracks that would mix well after the
// deck's track, rebuilt from the library every frame while open (under the library's lock, held
// until the last row is drawn, because the rows point into its record list). UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <imgui.h>

#include "analysis/key_notation.h"
#include "decks/deck_rules.h"
#include "ui/decks/next_track_rules.h"
#include "ui/widgets/theme.h"

namespace zol {

void App::drawNextTrackPopup(int deck) {
    if (!validDeck(deck)) return;
    if (!ImGui::BeginPopup("nextrec_popup")) return;
    const DeckState& s = decks[size_t(deck)];
    const ui::Palette& pal = ui::palette;
    const double effective = engine.effectiveBpm(deck);
    // 1.
    ImGui::TextColored(ui::toVec4(deck == 0 ? pal.accent : pal.accent2),
                       "💡 SIGUIENTES RECOMENDADAS PARA PLATO %s (%s · %.1f BPM)", deckLetter(deck),
                       s.analysis.key >= 0 ? camelotCode(s.analysis.key) : "—", effective);
    ImGui::Separator();
    const double reference = s.analysis.bpm > 0.0 && effective > 0.0 ? effective : kDefaultReferenceBpm;
    const int32_t key = deckKey(deck);
    const char* empty = "No hay candidatas cercanas analizadas en la biblioteca.";
    // 2-8.
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        std::vector<RecommendationRow> rows;
        if (!library.tracks.empty())
            collectRecommendations(library.tracks, reference, key, decks[0].path, decks[1].path, rows);
        if (rows.empty()) {
            ImGui::TextDisabled("%s", empty);
        } else {
            sortRecommendations(rows.data(), rows.data() + rows.size());
            const size_t n = std::min(rows.size(), kShownRecommendations);
            bool acted = false;  // a load or a page change: the rows may point nowhere after it
            for (size_t i = 0; i < n && !acted; ++i) {
                const LibraryTrack& t = *rows[i].track;
                ImGui::PushID(int(i));
                char text[256];
                std::snprintf(text, sizeof text, "[%d pts] %s — %s  (%s · %.1f BPM · %s)", rows[i].score,
                              t.artist.empty() ? "Artista" : t.artist.c_str(), t.title.c_str(),
                              t.key >= 0 ? camelotCode(t.key) : "—", t.bpm, t.genre.empty() ? "—" : t.genre.c_str());
                if (ImGui::SmallButton(deck == 0 ? "→ Plato B" : "→ Plato A")) {
                    const std::wstring path = t.path;  // loadTrack may touch the library
                    loadTrack(unsigned(1 - deck), path, false);
                    ImGui::CloseCurrentPopup();
                    acted = true;
                }
                ImGui::SameLine();
                if (!acted && ImGui::SmallButton("Mix Lab")) {
                    mainView = 3;
                    showMixLabWindow = false;
                    ImGui::CloseCurrentPopup();
                    acted = true;
                }
                ImGui::SameLine();
                ImGui::TextUnformatted(text);
                ImGui::PopID();
            }
        }
    }
    ImGui::EndPopup();
}

}  // namespace zol
