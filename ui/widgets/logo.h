// The program's logo (record badge, "DJ" tag, "BRUMO QUINTES" wordmark) and the generated cover
// drawn where a track has no picture. UI thread only.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// pos: left edge of the badge and vertical centre line of the logo. Fonts may be null (the
// current font is used). subtitle may be null or empty. Returns the logo's width in pixels.
float drawLogo(ImDrawList* dl, ImVec2 pos, float height, ImFont* wordFont, ImFont* tagFont,
               const char* subtitle);

// Fills min..max with a cover whose hue follows the title (the same on every machine).
void drawCoverPlaceholder(ImDrawList* dl, ImVec2 min, ImVec2 max, const char* title,
                          float rounding);

// Hue 0..1 of the placeholder for a title: 32-bit FNV-1a of its bytes mod 360, or 61 for none.
float coverPlaceholderHue(const char* title);
// The opaque base colour of the placeholder for a title.
Color coverPlaceholderColor(const char* title);

}  // namespace zol::ui
