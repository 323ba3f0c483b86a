/*
 * Turns library statistics into text lines and two bar charts painted straight onto the window's
 * draw list. App::drawStatsTab copies the statistics, locks the library and passes a callback that
 * looks up tracks by path, so the drawing code never touches the library itself. The text and
 * index helpers use nothing but their arguments.
 */
#include "ui/windows/stats_tab.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <imgui.h>

#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/utf8.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

// Seconds become hours with one decimal: 5400 s reads "1.5 horas". The casts make the counts match
// %llu whatever their own integer type.
std::string statsSummaryLine(const LibraryStats& st) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%llu pistas · %.1f horas de música · %llu reproducidas",
                  static_cast<unsigned long long>(st.trackCount), st.totalSeconds / 3600.0,
                  static_cast<unsigned long long>(st.playedCount));
    return buf;
}

std::string statsAnalysisLine(const LibraryStats& st) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Analizadas: %llu con BPM, %llu con tonalidad · %llu no encontradas",
                  static_cast<unsigned long long>(st.withBpm), static_cast<unsigned long long>(st.withKey),
                  static_cast<unsigned long long>(st.missingCount));
    return buf;
}

// 8A gives 7 and 8B gives 19. The 1..12 check keeps the result inside the 24 counters that
// drawStatsTab indexes with it.
int camelotBarIndex(int32_t key) {
    if (!validKey(key)) return -1;
    const int n = camelotNumber(key);
    if (n < 1 || n > 12) return -1;
    return (n - 1) + (isMajorKey(key) ? 12 : 0);
}

// The count is padded to three places, so 7 and 120 line up on their right edge.
std::string mostPlayedLine(int32_t playCount, bool known, const std::string& artist, const std::string& title,
                           const std::string& fileName) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3d×  ", static_cast<int>(playCount));
    return std::string(buf) + (known ? artist + " — " + title : fileName);
}

void drawStatsTab(const LibraryStats& st, const std::function<std::string(const PlayedEntry&)>& lineOf) {
    const float s = ui::unit();
    const Palette& pal = palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::TextUnformatted(statsSummaryLine(st).c_str());
    ImGui::TextDisabled("%s", statsAnalysisLine(st).c_str());

    ImGui::TextDisabled("BPM");
    {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float W = std::max(1.0f, ImGui::GetContentRegionAvail().x), H = 60 * s, bw = W / 13;
        // Starting at 1 avoids a division by zero when the histogram is empty; the bars then have
        // no height.
        int m = 1;
        for (int c : st.bpmHistogram) m = std::max(m, c);
        for (int i = 0; i < 13; ++i) {
            // Heights are relative to the fullest bar: 5 tracks against a maximum of 20 fill a
            // quarter of H.
            const float top = p.y + H - st.bpmHistogram[i] * H / m;
            dl->AddRectFilled(ImVec2(p.x + i * bw + 2, top), ImVec2(p.x + (i + 1) * bw - 2, p.y + H),
                              withAlpha(pal.accent, 200), 2);
            // Alternate bars are labelled, from 60 and 80 up to 180, to leave room for the digits.
            if (i % 2 == 0) {
                char label[8];
                std::snprintf(label, sizeof label, "%d", 60 + 10 * i);
                dl->AddText(ImVec2(p.x + i * bw, p.y + H + 1), pal.textDim, label);
            }
        }
        // Draw-list shapes do not move the cursor, so this reserves the chart and its label row.
        ImGui::Dummy(ImVec2(W, (60 + 18) * s));
    }

    if (st.withKey > 0) {
        ImGui::TextDisabled("Tonalidades (Camelot, estimadas)");
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float W = std::max(1.0f, ImGui::GetContentRegionAvail().x), H = 40 * s, bw = W / 24;
        int counts[24] = {};
        // Reorders the counts from key index to Camelot position, skipping indices that have no
        // bar.
        for (int k = 0; k < kKeyCount; ++k) {
            const int bar = camelotBarIndex(k);
            if (bar >= 0) counts[bar] += st.keyHistogram[k];
        }
        int m = 1;
        for (int c : counts) m = std::max(m, c);
        for (int b = 0; b < 24; ++b) {
            const float top = p.y + H - counts[b] * H / m;
            dl->AddRectFilled(ImVec2(p.x + b * bw + 1, top), ImVec2(p.x + (b + 1) * bw - 1, p.y + H),
                              withAlpha(b < 12 ? pal.accent3 : pal.accent2, 200), 2);
        }
        dl->AddText(ImVec2(p.x, p.y + H + 1), pal.textDim, "1A");
        dl->AddText(ImVec2(p.x + 12 * bw, p.y + H + 1), pal.textDim, "1B");
        ImGui::Dummy(ImVec2(W, (18 + 40) * s));
    }

    if (!st.mostPlayed.empty()) {
        ImGui::TextDisabled("Más reproducidas");
        for (const PlayedEntry& e : st.mostPlayed) ImGui::TextUnformatted(lineOf(e).c_str());
    }
}

}  // namespace zol::ui

namespace zol {

void App::drawStatsTab() {
    const LibraryStats st = library.stats();
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    ui::drawStatsTab(st, [this](const PlayedEntry& e) {
        const LibraryTrack* t = library.find(e.path);
        return ui::mostPlayedLine(e.playCount, t != nullptr, t ? t->artist : std::string(), t ? t->title : std::string(),
                                  platform::displayUtf8(fileNameOf(e.path)));
    });
}

} // namespace zol
