// The side panel beside the track table: its three tabs (the Sidelist preparation list, the
// Automix queue, the library statistics), their drop targets and menu, and the Sidelist tab
// itself. App::drawSidePanel (side_panel.cpp) and App::drawSidelist (sidelist.cpp) draw them;
// the rules below decide which tab shows and how one frame's Sidelist edits are applied.
// UI thread only; the rules are pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol::ui {

inline constexpr const char* kSidelistName = "Sidelist";
inline constexpr int32_t kSideTabSidelist = 0;
inline constexpr int32_t kSideTabAutomix = 1;
inline constexpr int32_t kSideTabStats = 2;

// The tab a stored sideTab shows: below 0 the Sidelist, above 1 the statistics.
int32_t shownSideTab(int32_t sideTab);

// What the user asked of the Sidelist in one frame; -1 where nothing was asked.
struct SidelistEdits {
    int32_t moveFrom = -1, moveTo = -1;
    int32_t insertAt = -1;
    std::vector<std::wstring> insertPaths;
    int32_t removeAt = -1;
    int32_t loadAt = -1;
};

// Applies the edits in their fixed order (move, insertion, removal), each only when its
// positions are valid, and adjusts `selected` as the tab does. Returns whether the entries
// changed; *loadPath receives the path of a still valid double-clicked entry (else empty).
bool applySidelistEdits(std::vector<std::wstring>& entries, const SidelistEdits& edits, int32_t& selected,
                        std::wstring* loadPath);

}  // namespace zol::ui
