// The rack's source names as "rack.json" stores them. The App's loop-station command
// (sendLooperCommand) and the --fx-demo option (applyFxDemoOption) are defined in
// rack_params.cpp. Pure functions: any thread.
#pragma once

#include "audio/fx/fx_catalogue.h"

#include <cstdint>
#include <string_view>

namespace zol {

// Exactly "A" gives 0, "B" 1, "instrumentos" 3; every other text (also "mezcla") the mix, 2.
int32_t rackSourceFromName(std::string_view name);

// The stored name of a source: "A", "B", "instrumentos", and "mezcla" for anything else.
const char* rackSourceName(int32_t source);

} // namespace zol
