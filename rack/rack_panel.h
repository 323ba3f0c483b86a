// Layout rules of the rack panel that tests and the panel share.
#pragma once

#include "rack/xy_pad.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include <imgui.h>

namespace zol {

constexpr int32_t kRackModuleCount = 7;
// The modules the selector offers: all seven. A stored choice beyond them shows the column's
// default.
constexpr int32_t kRackModulesShown = 7;
// The module a column shows for its stored choice.
int32_t shownRackModule(int column, int32_t stored);
constexpr std::size_t kRackPresetNameBytes = 64;

// Module columns for an inner width (pixels) at unit u: two above 900 u, else one.
int rackColumnCount(float width, float u);

// What the rack panel and its modules keep from one frame to the next: the save popup's name,
// the meters' holds and what the XY pad and loop station drew last (the tests read it). Owned by
// the App (App::rackPanelView); UI thread only.
struct RackPanelView {
    char presetBuffer[64] = {};           // name edited in the save popup
    float stationMeterHold = 0.0f;        // meter holds of the FX station, isolator, loop station
    float isoMeterHold = 0.0f;
    float loopMeterHold = 0.0f;
    std::deque<XyTrailPoint> xyTrail;     // recent pad touches, at most 0.6 s old
    ImVec2 xyRestMarker{0.0f, 0.0f};      // where the pad's rest ring was drawn
    bool xyControlsShown = false;         // the pad's controls column fitted in the last frame
    int32_t loopTogglesShown = 0;         // option toggles of the loop station that fitted
};

} // namespace zol
