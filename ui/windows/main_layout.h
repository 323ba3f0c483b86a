// Geometry of the main window for one frame: where the top bar, the page's zones (stems, docked
// lab, waveforms, decks and mixer, rack), the browser and the status bar go, and where the
// splitter handles sit, computed from the viewport, the layout unit and the layout settings.
// A pure function: nothing is drawn or kept. Any thread may call it (the UI thread does).
#pragma once

namespace zol::ui {

struct LayoutRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool shown = false;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

enum class SplitterTarget { WaveRowHeight, DeckHeight, RackHeight };

// One horizontal splitter handle: drags write `target` (units of u) within minUnits..maxUnits.
struct SplitterSpec {
    const char* id = "";
    SplitterTarget target = SplitterTarget::WaveRowHeight;
    float centreY = 0;
    float currentPx = 0;  // height of the zone above the handle this frame
    float minUnits = 0, maxUnits = 0;
    bool collapses = false;  // the deck handle folds and unfolds the decks (decksCollapsed)
};

struct LayoutInput {
    float x = 0, y = 0, w = 0, h = 0;  // the main viewport's work area, pixels
    float u = 1;                       // current font size / 16
    int mainView = 0;                  // 0 decks, 1 stem separator, 2 library, 3 lab docked
    bool showWaves = true;
    float waveRowH = 0;  // units of u, 0 = automatic
    bool decksCollapsed = false;
    float deckHeight = 0;  // units of u, 0 = automatic
    bool rackOpen = true;
    float rackH = 0;  // units of u, 0 = automatic
};

struct MainLayout {
    float u = 1, gap = 8;
    LayoutRect topBar, statusBar;
    LayoutRect fade;  // the content area that a page change fades in
    LayoutRect stems, labDocked, waveforms, compactDeck, deckA, mixer, deckB, rack, browser;
    bool rackExpanded = false;
    SplitterSpec splitters[3];
    int splitterCount = 0;
    const SplitterSpec* splitter(const char* id) const;
};

constexpr float kTopBarUnits = 52.0f;
constexpr float kStatusBarUnits = 24.0f;

MainLayout computeMainLayout(const LayoutInput& in);

// Meter decay factor for a frame of dt seconds: e^(-4 dt).
float meterDecay(float dt);
// One meter channel for one frame: the level follows a new peak at once and falls by k, the
// held peak stays 1.5 s after it was taken and then falls by k every frame. A non-finite or
// negative peak counts as silence.
void smoothMeterChannel(float peak, float k, double now, float& level, float& hold, double& holdAt);
// Alpha (0..255) of the page fade t seconds after a page change; 0 once the fade is over.
int pageFadeAlpha(double secondsSinceSwitch);

}  // namespace zol::ui
