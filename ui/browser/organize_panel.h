// The rules of the window "Organización y sugerencias" that need no Dear ImGui frame: the smart
// list the form creates, the line that lists one, and the cut of stored tag text to the field.
// The window itself is App::drawOrganizePanel (organize_panel.cpp). UI thread only; pure.
#pragma once

#include "app/settings.h"

#include <cstddef>
#include <string>

namespace zol {

constexpr std::size_t kOrganizeTextBytes = 128;  // name and tag fields, the closing NUL included
constexpr std::size_t kOrganizeTagsBytes = 512;  // the track's tags field

// The smart list of the form's values, the two BPM ends put in order.
SmartList makeSmartList(const std::string& name, const std::string& tag, float bpmA, float bpmB, bool unplayed,
                        int32_t minRating);

// "name · min–max BPM · tag" and, for a minimum rating of 1 or more, " · N+ estrellas".
std::string smartListLine(const SmartList& list);

// The new smart list's form as the user left it, kept for the run. Owned by the App
// (App::organizeForm); UI thread only.
struct OrganizeForm {
    char name[kOrganizeTextBytes] = "Techno 130–138";
    char tag[kOrganizeTextBytes] = "Techno";
    float bpm[2] = {130.0f, 138.0f};
    bool unplayed = false;
    int32_t rating = 0;
};

} // namespace zol
