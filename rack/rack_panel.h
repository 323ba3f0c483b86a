// Layout rules of the rack panel that tests and the panel share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

} // namespace zol
