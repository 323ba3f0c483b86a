// Rules of the controller window's catalogue tab: which rows a brand choice and a search text
// leave, and the colour of a validation text.
#pragma once
#include "controllers/controller_catalog.h"
#include "ui/widgets/color.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// Indices of the rows shown: brand 0 is every maker, else the rows whose maker contains the
// brand's name; a search text must occur (any ASCII letter case) in maker, model and validation
// text joined with blanks.
std::vector<size_t> catalogRowsShown(const std::vector<ControllerCatalogEntry>& rows, int32_t brand,
                                     const char* filter);
// Good for "Verificado", else accent for "Nativo", else caution.
ui::Color catalogSupportColor(const std::string& support);

} // namespace zol
