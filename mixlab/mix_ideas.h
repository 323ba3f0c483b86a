// The ideas bank's file "ideas-mixlab.json" in the data folder: read once per run into
// mixLab.ideas, written back whole after every change. UI thread only.
#pragma once

#include "mixlab/lab_state.h"

#include <string>
#include <vector>

namespace zol {

std::wstring mixIdeasPath();

// The most bytes "ideas-mixlab.json" can hold; a longer file is damaged.
constexpr size_t kMixIdeasFileLimit = size_t(16) << 20;

// Reads the file into mixLab.ideas the first time it is called in a run; later calls do nothing.
// A missing or damaged file leaves the list as it is, silently.
void loadMixIdeas();

// Writes the whole list (through ".tmp" and a rename). A file that could not be read whole is
// first kept as "ideas-mixlab.json.bak". A failed write keeps the change in memory only.
void saveMixIdeas();

// Both paths of every idea in idea order, each path once (where it first appears).
std::vector<std::wstring> ideaSendPaths(const std::vector<MixIdea>& ideas);

// The file's text: sorted keys, one blank of indent, LF, no final line end; invalid UTF-8 in a
// text becomes U+FFFD.
std::string mixIdeasJson(const std::vector<MixIdea>& ideas);

// Appends the ideas of a file's text to `into`; false when the text was not read whole (broken
// JSON, a root that is not an object, a bad element or value: what came before it stays).
bool parseMixIdeas(const std::string& text, std::vector<MixIdea>& into);

} // namespace zol
