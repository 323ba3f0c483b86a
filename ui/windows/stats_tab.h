// The side panel's "ESTADÍSTICAS" tab: two lines of counts, a tempo histogram, a key histogram in
// Camelot order and the most played tracks, drawn every frame from fresh library statistics
// (App::drawStatsTab, ui/windows/stats_tab.cpp). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "library/library_types.h"

namespace zol::ui {

std::string statsSummaryLine(const LibraryStats& st);
std::string statsAnalysisLine(const LibraryStats& st);
// Bar of a key index in the Camelot-ordered chart: 1A..12A are 0..11, 1B..12B are 12..23;
// -1 for an index that is not a key.
int camelotBarIndex(int32_t key);
// One line of the most played list: the count, then artist + " — " + title for a known track,
// else the file name.
std::string mostPlayedLine(int32_t playCount, bool known, const std::string& artist, const std::string& title,
                           const std::string& fileName);

// Draws the tab at the cursor. nameOf gives the line text of a most-played entry.
void drawStatsTab(const LibraryStats& st, const std::function<std::string(const PlayedEntry&)>& lineOf);

}  // namespace zol::ui
