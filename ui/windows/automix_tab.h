// The side panel's "AUTOMIX" tab: the start/stop button, the transition settings and the queue
// table, whose rows are reordered by dragging ("ZOL_AMPOS" carries a row's position) and edited
// from a context menu. App::drawAutomixTab (ui/windows/automix_tab.cpp) fills an AutomixTabView from
// the App and the library, draws it with zol::ui::drawAutomixTab and applies what the user did.
// UI thread only, between NewFrame and Render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol::ui {

inline constexpr const char* kAutomixPosPayload = "ZOL_AMPOS";

struct AutomixRow {
    std::string text;   // artist — title, the title alone, or the file name
    double bpm = 0.0;   // 0 when unknown
};

struct AutomixTabView {
    bool on = false;
    int32_t index = 0;
    bool transition = false;    // a transition runs (shown only while on)
    int32_t fromDeck = 0, toDeck = 1;
    int32_t fadeBeats = 16;
    bool sync = true;
    bool repeat = false;
    std::vector<AutomixRow> rows;
};

struct AutomixTabResult {
    bool toggle = false;        // the button was clicked
    int32_t fadeBeats = -1;     // a fade length chosen; -1 none
    bool syncChanged = false, repeatChanged = false;
    bool sync = true, repeat = false;
    int32_t moveFrom = -1, moveTo = -1;  // a row dropped on another
    int32_t nextIndex = -1;     // "Siguiente en sonar"; -1 none
    int32_t removeAt = -1;      // "Quitar"; -1 none
    std::vector<float> rowMinY, rowMaxY;  // screen span of each drawn row (hit tests by callers)
};

// Row text: artist + " — " + title for a known track (the title alone without artist), else
// the file name.
std::string automixRowText(bool known, const std::string& artist, const std::string& title,
                           const std::string& fileName);

// The combo's item for a fade length: 4, 8, 16, 32 or 64 beats; other values show "16 pulsos".
int automixFadeItem(int32_t beats);

void drawAutomixTab(const AutomixTabView& view, AutomixTabResult& out);

}  // namespace zol::ui
