// The auto-set: from the library tracks of one style, a set in which every next track is the
// best harmonic and tempo follow-up of the previous one, steered along an energy curve. Pure
// rules over the library's records (the caller holds library.mutex); the tab that draws the set
// is auto_set_tab.cpp.
#pragma once

#include "library/library_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// Labels of the five energy profiles, in EnergyProfile order.
extern const char* const kEnergyProfileLabels[5];

// Estimated energy 2..10: from the stars when rated, else from the tempo, else 6.42.
double trackEnergy(const LibraryTrack& t);

// Energy target at relative position t (0 first track, 1 last) of a profile, in single
// precision; Free (and an unknown profile) has none and gives 0.
float energyTarget(int32_t profile, float t);

// "Set Armónico" for every style, else "Set <style>", cut to at most 127 bytes without
// splitting a UTF-8 character.
std::string autoSetName(const std::string& style);

struct AutoSetResult {
    bool generated = false;          // false: the pool was empty, nothing changes
    std::vector<std::wstring> paths; // the set, in play order
    std::string name;                // the playlist name it offers
};

// One whole generation over `tracks` in library order.
AutoSetResult generateAutoSet(const std::vector<LibraryTrack>& tracks, const std::string& style, int32_t profile,
                              int32_t length, const std::wstring& referencePath);

} // namespace zol
