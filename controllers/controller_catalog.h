// The catalogue of DJ controllers the program knows: a fixed table of makers and models, each
// row classified against the preset collection (the program's own native preset, a Mixxx
// mapping of the collection, or the generic profile with MIDI learn), followed by one row per DJ
// mapping of the collection the table does not name. Built once per run under a mutex and never
// changed afterwards.
#pragma once
#include "controllers/preset_list.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zol {

struct ControllerCatalogEntry {
    std::string brand;
    std::string model;
    std::string protocol;   // "MIDI USB 14-bit + LEDs", "MIDI USB + Script JS" or "MIDI USB / HID Estándar"
    std::string support;    // validation text shown in the window
    std::string presetRef;  // "preset:wego", a mapping file name, or "auto:standard"
    int32_t decks = 2;      // 2 or 4
};

constexpr size_t kCatalogGroupModels = 64;

// One maker and its models; the list ends at the first null slot.
struct CatalogGroup {
    const char* brand;
    std::array<const char*, kCatalogGroupModels> models;
};

extern const std::array<CatalogGroup, 11> catalogGroups;
// Words that name a maker in a mapping's display name, for the brand of the extra rows.
extern const std::array<const char*, 15> catalogBrandWords;

// The catalogue from `list`: the table rows in table order, then the extra rows in list order.
// `match` gives the mapping file for a device name (empty when none); by default the automatic
// choice over `list`.
std::vector<ControllerCatalogEntry> buildControllerCatalog(
    const std::vector<PresetInfo>& list,
    const std::function<std::string(const std::string&)>& match = nullptr);

// The process-wide catalogue, built from presetList on the first call. Locks a mutex each call.
const std::vector<ControllerCatalogEntry>& controllerCatalog();

// The row of a MIDI device: the longest table model (at least 4 bytes) its name contains, in any
// letter case; else the first row whose presetRef is the device's automatic mapping; else null.
const ControllerCatalogEntry* findCatalogEntry(const std::string& deviceName);
// The same over any catalogue, with the automatic choice given by `match`.
const ControllerCatalogEntry* findCatalogEntry(const std::vector<ControllerCatalogEntry>& catalog,
                                               const std::string& deviceName,
                                               const std::function<std::string(const std::string&)>& match);

} // namespace zol
