// The colour and icon of each stem name, shared by the separator panel, the stem player and the
// song cards. Pure functions; the name must match exactly ("Voz" is not "voz").
#pragma once

#include <string>

#include "ui/color.h"
#include "ui/icons.h"

namespace zol {

ui::Color stemColour(const std::string& name);
ui::Icon stemIcon(const std::string& name);

// Page layout of the stems page: the separator panel's width for a page w wide (u = unit).
float separatorPanelWidth(float pageWidth, float u);

} // namespace zol
