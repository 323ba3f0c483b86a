// Layout rules of the rack panel that tests and the panel share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zol {

constexpr int32_t kRackModuleCount = 7;
constexpr std::size_t kRackPresetNameBytes = 64;

// Module columns for an inner width (pixels) at unit u: two above 900 u, else one.
int rackColumnCount(float width, float u);
// A preset name cut to at most maxBytes bytes without splitting a UTF-8 character.
std::string cutPresetName(const std::string& text, std::size_t maxBytes);

} // namespace zol
