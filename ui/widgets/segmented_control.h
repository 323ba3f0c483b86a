// The segmented selector the instrument panels and the rack modules share: a row of equal
// segments over one rounded background, the chosen one filled. Immediate mode; UI thread only,
// between NewFrame and Render.
#pragma once

#include "ui/widgets/color.h"

#include <cstdint>

#include <imgui.h>

namespace zol::ui {

// `count` segments of size.x / count at the cursor choosing *index (0..count-1). True when the
// user clicked a segment other than the current one (*index then holds it). The height is
// reserved as an item and the cursor is left at the selector's top-right corner, so controls go
// on along the same row. font null / fontSize <= 0: the current ones; tooltips may be null.
bool segmentedControl(const char* id, int32_t* index, const char* const* labels, int count, ImVec2 size,
                      Color color, ImFont* font, float fontSize, const char* const* tooltips = nullptr);

}  // namespace zol::ui
