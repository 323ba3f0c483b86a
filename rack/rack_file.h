// "rack.json": the rack's state as JSON (App::rackToJson / App::rackFromJson), the user's rack
// presets beside the ten built-in ones, and the instruments' object. The App's file and preset
// operations are defined in rack_file.cpp and rack_presets.cpp. UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zol {

constexpr const char* kRackFile = "rack.json";
constexpr double kRackAutosaveSeconds = 2.0;
constexpr const char* kDefaultUserPresetName = "Mi preset";

struct RackPreset {
    std::string name;
    std::string data;         // compact JSON text of a rack state object (may be partial)
    bool builtIn = false;     // never written to the file, never overwritten or deleted
    std::string description;  // tooltip; empty for user presets
};

// The file in the data folder.
std::wstring rackFilePath();

// The most bytes "rack.json" can hold (the user's presets included); a longer file is damaged.
constexpr size_t kRackFileLimit = size_t(4) << 20;

// Compact text of one slot object of "ranuras".
std::string rackSlotJson(std::string_view type, bool on, float amount, float mix, std::string_view division,
                         float macroInt, float macroMez);

// An "aislador" object: the given switch, source, low gain and low crossover; mid and high 0.5,
// no kills, high crossover 2500.
std::string rackIsolatorJson(bool on, std::string_view source, float low, float crossLow);

// Compact text of a built-in preset: "estacion" (on, order 0..3, macro 0, slots completed with
// empty ones up to four) and "xy"; "aislador" only when `isolator` is not empty.
std::string rackPresetJson(std::string_view source, std::string_view mode, float returnLevel,
                           const std::vector<std::string>& slots, std::string_view targetX, std::string_view targetY,
                           std::string_view isolator);

} // namespace zol
